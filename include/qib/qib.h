/* qib plug-in interface: include this one header. */
#ifndef QIB_H
#define QIB_H

#define QIB_VERSION_MAJOR 0
#define QIB_VERSION_MINOR 1
/* The major number sits above the low byte, which holds the minor, so codes compare in version
   order while the minor stays at most 255: 0.1 gives 1, 0.255 gives 255 and 1.0 gives 256. */
#define QIB_VERSION_CODE ((QIB_VERSION_MAJOR << 8) | QIB_VERSION_MINOR)

#include "qib_types.h"
#include "qib_kernel.h"
#include "qib_message.h"
#include "qib_flow.h"
#include "qib_obex.h"
#include "qib_files.h"
#include "qib_collective.h"
#include "qib_patcher.h"
#include "qib_boxes.h"
#include "qib_script.h"
#include "qib_window.h"
#include "qib_media.h"
#include "qib_sketch.h"
#include "qib_containers.h"
#include "qib_tables.h"
#include "qib_toolkit.h"
#include "qib_plugin.h"
#include "qib_midi.h"
#include "qib_ui.h"
#include "qib_timeline.h"

#endif
