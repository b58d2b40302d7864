// Tests on the demo volume share one copy of it per test suite.
#pragma once

#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrine::test {

class DemoVolumeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::make_unique<TempDir>();
        demo_ = MakeDemoImage(folder_->Path()).string();
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<TempDir> folder_;
    static inline std::string demo_;
};

} // namespace kestrine::test
