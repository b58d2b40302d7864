// The base of the tests' wrappers around a sector service: every call goes
// on to the service inside, and a wrapper overrides what it watches or
// changes (counting, recording, holding reads back, failing them).
#pragma once

#include "platform/dos/DiskService.h"

#include <memory>

namespace kestrine::test {

class ForwardingService : public DiskService {
public:
    explicit ForwardingService(std::unique_ptr<DiskService> inner) : inner_(std::move(inner)) {}
    bool DeviceIoControl(std::uint32_t controlCode, DIOC_REGISTERS& regs) override
    {
        return inner_->DeviceIoControl(controlCode, regs);
    }
    const ServiceFailure& LastFailure() const override { return inner_->LastFailure(); }
    void BeginReadAhead() override { inner_->BeginReadAhead(); }
    void EndReadAhead() override { inner_->EndReadAhead(); }

private:
    std::unique_ptr<DiskService> inner_;
};

} // namespace kestrine::test
