// The carrier that send, receive, value and grab share for one name.
#pragma once

#include <qib/qib.h>

namespace qib::objects {

// The carrier's outlet when o is a carrier (class "through"), else null.
t_outlet *through_outlet(t_object *o);

} // namespace qib::objects
