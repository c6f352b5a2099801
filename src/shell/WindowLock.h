#pragma once
// The windows' side of the directory lock: a command that reads or writes
// records takes the lock for as long as it runs; when another process holds
// the directory, a box says so and the command does nothing.
#include <QWidget>
#include <filesystem>
#include <optional>

#include "store/SiteLock.h"

namespace gavlin {

// The lock, or nothing after a box that says why (busy, or an interrupted run
// that could not be finished or undone).
std::optional<SiteLock> LockSiteForWindow(QWidget* parent, const std::filesystem::path& dir);

// Runs fn while holding the lock; does nothing (after the box) when it cannot be had.
template <class Fn>
void WithSiteLock(QWidget* parent, const std::filesystem::path& dir, Fn&& fn) {
    if (auto lock = LockSiteForWindow(parent, dir)) fn();
}

}  // namespace gavlin
