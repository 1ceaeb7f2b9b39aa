#pragma once

#include "platform/CloudAccount.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"

namespace blumo {

// The account of a jar that lives in this computer's file alone. With no server named in
// "cloud.url" there is no account to copy ideas to; with one named, this build cannot reach it.
class LocalCloudAccount : public CloudAccount {
public:
    LocalCloudAccount(const Settings& settings, Scheduler& scheduler) : settings_(settings), scheduler_(scheduler) {}
    void status(const QString& container, std::function<void(std::optional<int>)> done) override;

private:
    const Settings& settings_;
    Scheduler& scheduler_;
};

} // namespace blumo
