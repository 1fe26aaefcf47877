#include "platform/env.h"

namespace zalvex::platform {

std::string FileDiagnostic::line() const {
    std::string text = "zalvex: cannot ";
    switch (action) {
        case Action::Open:
            text += "open '";
            break;
        case Action::Create:
            text += "create '";
            break;
        case Action::CreateTemp:
            text += "create a temporary file beside '";
            break;
        case Action::Replace:
            text += "replace '";
            break;
    }
    text += path + "'";
    if (hostPath) text += " (" + *hostPath + ")";
    return text + ": " + reason;
}

void Env::report(const FileDiagnostic& d) {
    if (diagnostic) diagnostic(d);
}

DiagnosticHold::DiagnosticHold(Env& env) : env_(env), saved_(std::move(env.diagnostic)) {
    env_.diagnostic = [this](const FileDiagnostic& d) { held_.push_back(d); };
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
