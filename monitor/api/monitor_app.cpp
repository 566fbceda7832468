/*
 * Closes the monitoring context's channels, supplies the one shared application object and the
 * default polling interval, and builds the status model's configuration from the current target.
 */
#include "monitor/api/monitor_app.h"

#include <cstdlib>

#include "monitor/api/target_printer.h"
#include "platform/machine/version.h"
#include "platform/modules/resources.h"

namespace monitor {

inline constexpr std::uint32_t kDefaultIntervalId = 1340;

CMonitorContext::~CMonitorContext() {
    CloseChannels();
    printer_data = nullptr;
}

void CMonitorContext::CloseChannels() {
    // Each channel is closed only if it exists and is open, then freed; ids, handles and mode are
    // cleared even when nothing was open.
    for (auto* channel : {&status, &command}) {
        if (*channel && (*channel)->IsOpen()) (*channel)->CloseChannel();
        channel->reset();
    }
    status_channel = command_channel = 0;
    status_handle = command_handle = 0;
    status_mode = 0;
}

int DefaultInterval(platform::Handle module) {
    auto text = platform::load_string(module, kDefaultIntervalId);
    if (!text) return 10;
    const long value = std::strtol(text->c_str(), nullptr, 10);
    // Example: "30" gives 30, while "90", "1" or non-numeric text gives 10.
    return value < 2 || value > 60 ? 10 : static_cast<int>(value);
}

CMonitorApp::CMonitorApp() : default_interval(DefaultInterval(platform::kNullHandle)) {}

CMonitorApp::~CMonitorApp() {
    // Callers end monitoring before unloading; a context left behind is not
    // closed here, where the API binding it refers to may be gone already.
    (void)context.release();
}

CMonitorApp& CMonitorApp::instance() {
    // Made on the first call and shared by every later one.
    static CMonitorApp app;
    return app;
}

StatusModelConfig CMonitorApp::status_model_config() const {
    StatusModelConfig config;
    // A profile without a matching language section yields an empty section rather than a failure.
    config.language_section =
        SelectLanguageSection(target.profile_file, platform::get_user_default_lang_id()).value_or(std::string());
    config.model_section = target.model_id;
    config.ink_colours = ink_colours;
    config.resources = resources;
    config.driver_name = target.driver_name;
    config.printer_name = target.printer_name;
    config.port_name = target.port_name;
    config.setup_utility = setup_utility != 0;
    return config;
}

}  // namespace monitor
