// The asynchronous file ring's inner calls: submitting any operation, and the module's end.
#pragma once

#include <qib/qib_files.h>

namespace qib {

constexpr int kAsyncfileSlots = 4096;

// Queues p as it is (any operation code); 0, or -1 when refused. Waits when p asks to.
long asyncfile_submit(t_asyncfile_params *p);
// Refuses everything from now on, lets the worker finish what is queued and waits for it to end.
// A quit task; does nothing before the module starts or once it has ended.
void asyncfile_terminate();
// True once termination has begun.
bool asyncfile_exiting();

} // namespace qib
