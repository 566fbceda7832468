// What happens as Vigilo is loaded: the trace switch is read once, the one
// CTwApiBase is there, empty, for the first channel to bind the API, and
// CMonitorApp is made with its default polling interval.
#include "monitor/api/monitor_app.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/trace/monitor_trace.h"

namespace {

struct LibraryLoad {
    LibraryLoad() {
        monitor::load_trace_switch();
        (void)monitor::CTwApiBase::instance();
        (void)monitor::CMonitorApp::instance();
    }
};
const LibraryLoad g_load;

}  // namespace
