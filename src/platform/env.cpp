/*
 * Keeps one error number per thread in a list that all threads share under a lock, so a failure on
 * one thread is not read on another. A thread that has set none reads 0.
 */
#include "platform/env.h"

#include <algorithm>

namespace zalvex::platform {

int Env::lastError() const {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(errorsLock_);
    auto it = std::find_if(lastErrors_.begin(), lastErrors_.end(), [&](const auto& e) { return e.first == self; });
    return it == lastErrors_.end() ? 0 : it->second;
}

void Env::setLastError(int error) {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(errorsLock_);
    auto it = std::find_if(lastErrors_.begin(), lastErrors_.end(), [&](const auto& e) { return e.first == self; });
    if (it != lastErrors_.end())
        it->second = error;
    else
        lastErrors_.emplace_back(self, error);
}

}  // namespace zalvex::platform
