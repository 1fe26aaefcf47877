/*
 * Words a FileDiagnostic as one line of text and passes diagnostics to the callback kept in Env. A
 * DiagnosticHold swaps that callback for its own and queues what arrives, until take() hands the
 * queue over or release() replays it.
 */
#include <chrono>
#include <thread>

#include "platform/env.h"
#include "platform/visible_text.h"

namespace zalvex::platform {

namespace {

// Each phrase ends in an open quote, which line() closes after the path.
const char* opening(FileDiagnostic::Action action) {
    switch (action) {
        case FileDiagnostic::Action::Open: return "cannot open '";
        case FileDiagnostic::Action::Create: return "cannot create '";
        case FileDiagnostic::Action::CreateTemp: return "cannot create a temporary file beside '";
        case FileDiagnostic::Action::Replace: return "cannot replace '";
        case FileDiagnostic::Action::Refuse: return "will not write '";
        case FileDiagnostic::Action::Wait: return "waiting for '";
        case FileDiagnostic::Action::Write: return "cannot write '";
        case FileDiagnostic::Action::Warn: return "warning: '";
    }
    return "";
}

}  // namespace

std::string FileDiagnostic::line() const {
    // The paths may hold what the mail system's files hold.
    std::string text = std::string("zalvex: ") + opening(action) + visibleText(path) + "'";
    if (hostPath) text += " (" + visibleText(*hostPath) + ")";
    return text + ": " + visibleText(reason);
}

void Env::pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Env::report(const FileDiagnostic& d) {
    if (diagnostic) diagnostic(d);
}

DiagnosticHold::DiagnosticHold(Env& env) : env_(env), saved_(std::move(env.diagnostic)) {
    // The callback captures this, so the hold must stay at its address while installed.
    env_.diagnostic = [this](const FileDiagnostic& d) {
        if (d.always) {
            if (saved_) saved_(d);
            return;
        }
        held_.push_back(d);
    };
}

std::vector<FileDiagnostic> DiagnosticHold::take() {
    // Once taken, a further take() or release() yields nothing and leaves env_.diagnostic alone.
    if (!holding_) return {};
    holding_ = false;
    env_.diagnostic = std::move(saved_);
    return std::move(held_);
}

void DiagnosticHold::release() {
    // take() restores the saved callback before the loop starts, so these reports reach it instead
    // of being queued again.
    for (const auto& d : take()) env_.report(d);
}

}  // namespace zalvex::platform
