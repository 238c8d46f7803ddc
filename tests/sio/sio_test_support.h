// The serial-port driver of sio_driver.h, and for the tests: acknowledge checks and a fixture with
// both cards bound to fresh files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/irq/interrupts.h"
#include "cdrom/temp_dir.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio_driver.h"

namespace sio_test {

// Acknowledged bytes: all but the last one, for a transfer that ran to its end.
inline void expect_acks_until_last(const std::vector<Answer>& a) {
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i + 1 < a.size(); ++i) EXPECT_TRUE(a[i].ack) << "byte " << i;
    EXPECT_FALSE(a.back().ack) << "the last byte withholds the acknowledge";
}

// A port with the pad connected and both cards bound to fresh files in a scratch folder.
class CardFixture : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    void SetUp() override {
        memcard_init(dir.path().string().c_str());
        sio_init();
        sio_set_pad_connected(0, 1);
    }
};

}  // namespace sio_test
