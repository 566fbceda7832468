// The agent's built-in installer: "Herald2 install" makes it a demand-start
// service of this computer, "Herald2 remove" stops and deletes that service.
// Each reports in message boxes captioned "install" or "remove".
#pragma once

namespace agent {

// Both return the exit code: 0 when the service was installed or removed.
int install_service();
int remove_service();

}  // namespace agent
