// The twelve target slots: FrontDoor, RemoteAccess and ten area lists. A slot
// says its kind; code never compares bare slot numbers.
#pragma once

#include <array>
#include <cstddef>

namespace zalvex::config {

enum class TargetKind { FrontDoor, RemoteAccess, AreaList };

class TargetSlot {
public:
    static constexpr int kCount = 12;
    static constexpr int kLists = 10;

    static constexpr TargetSlot frontDoor() { return TargetSlot(0); }
    static constexpr TargetSlot remoteAccess() { return TargetSlot(1); }
    // Area list n, 0..9 (the TAGn label).
    static constexpr TargetSlot list(int n) { return TargetSlot(2 + n); }
    // Every slot in the run's order: FrontDoor, RemoteAccess, the lists.
    static constexpr std::array<TargetSlot, kCount> all() {
        std::array<TargetSlot, kCount> slots {};
        for (int i = 0; i < kCount; ++i) slots[static_cast<std::size_t>(i)] = TargetSlot(i);
        return slots;
    }

    constexpr TargetSlot() = default;

    constexpr TargetKind kind() const {
        return index_ == 0 ? TargetKind::FrontDoor : index_ == 1 ? TargetKind::RemoteAccess : TargetKind::AreaList;
    }
    constexpr bool isList() const { return kind() == TargetKind::AreaList; }
    // Position among the twelve, for arrays indexed by slot.
    constexpr std::size_t index() const { return static_cast<std::size_t>(index_); }
    // The list's number 0..9; only for list slots.
    constexpr int listNumber() const { return index_ - 2; }

    constexpr bool operator==(const TargetSlot&) const = default;

private:
    constexpr explicit TargetSlot(int index) : index_(index) {}

    int index_ = 0;
};

}  // namespace zalvex::config
