// The host window "TWAPI2HS.EXE": the thread every client message reaches.
// It checks each request's record, traces it, hands it to the worker
// (host_worker.h), forwards the worker's results to the client, answers the
// client's time-out notice at once and ends the host on 1045.
//
// Requests are told apart by their message number; their wParam (the worker
// code) is not read. A worker notice is a request message with wParam
// kWorkerDone; one that the worker did not post finds no Finished record and
// is dropped.
#pragma once

#include "host16/twapi_binding.h"
#include "platform/window/window16.h"

namespace host16 {

// Registers the class, creates the hidden host window for `client` and runs
// the message loop until the host ends; the exit code. A worker stuck in a
// call at the end ends the process here without returning (see the .cpp).
int run_host(const TwapiBinding& api, platform::HWND16 client);

}  // namespace host16
