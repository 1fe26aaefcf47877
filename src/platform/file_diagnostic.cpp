#include <chrono>
#include <thread>

#include "platform/env.h"
#include "platform/visible_text.h"

namespace zalvex::platform {

std::string FileDiagnostic::line() const {
    std::string text = "zalvex: ";
    switch (action) {
        case Action::Open:
            text += "cannot open '";
            break;
        case Action::Create:
            text += "cannot create '";
            break;
        case Action::CreateTemp:
            text += "cannot create a temporary file beside '";
            break;
        case Action::Replace:
            text += "cannot replace '";
            break;
        case Action::Refuse:
            text += "will not write '";
            break;
        case Action::Wait:
            text += "waiting for '";
            break;
        case Action::Write:
            text += "cannot write '";
            break;
        case Action::Warn:
            text += "warning: '";
            break;
    }
    // The paths may hold what the mail system's files hold.
    text += visibleText(path) + "'";
    if (hostPath) text += " (" + visibleText(*hostPath) + ")";
    return text + ": " + visibleText(reason);
}

void Env::pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Env::report(const FileDiagnostic& d) {
    if (diagnostic) diagnostic(d);
}

DiagnosticHold::DiagnosticHold(Env& env) : env_(env), saved_(std::move(env.diagnostic)) {
    env_.diagnostic = [this](const FileDiagnostic& d) {
        if (d.always) {
            if (saved_) saved_(d);
            return;
        }
        held_.push_back(d);
    };
}

std::vector<FileDiagnostic> DiagnosticHold::take() {
    if (!holding_) return {};
    holding_ = false;
    env_.diagnostic = std::move(saved_);
    return std::move(held_);
}

void DiagnosticHold::release() {
    for (const auto& d : take()) env_.report(d);
}

}  // namespace zalvex::platform
