// The exchange between the record and the window that every back-end shares: a
// back-end that can take no band leaves the rows flagged, a band that does not
// arrive is flagged again and tried soon, a repaint sends the whole picture.
// Checked through a back-end of the test's own that only records what it is given.
#include <gtest/gtest.h>

#include "screen/key_queue.h"
#include "screen/screen.h"
#include "screen/screen_backend.h"
#include "screen/screen_record.h"

#include <vector>

namespace {

using namespace orvane::screen;

// What the recording back-end does with the next band, and what it was given.
struct Recorder {
    bool take = true;
    bool arrive = true;
    std::vector<RowBand> converted;
    std::vector<RowBand> sent;
    std::vector<std::uint8_t> flags_while_converting;
};
Recorder recorder;

bool record_convert(ScreenRecord& screen, RowBand band) {
    recorder.flags_while_converting = screen.changed_rows;
    if (!recorder.take) return false;
    recorder.converted.push_back(band);
    return true;
}

bool record_send(ScreenRecord&, RowBand band) {
    recorder.sent.push_back(band);
    return recorder.arrive;
}

constexpr ScreenBackend recording_backend = {
    .name = "recording",
    .start = nullptr,
    .wait = nullptr,
    .handle_events = nullptr,
    .convert_band = record_convert,
    .send_band = record_send,
    .set_title = nullptr,
    .sound_bell = nullptr,
    .stop = nullptr,
};

class WindowExchange : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = Recorder{};
        screen_ = build_screen_record(16, 10, 32, 1);
        ASSERT_NE(screen_, nullptr);
        screen_->backend = &recording_backend;
        screen_->active = true;
    }
    void flag(int first, int last) {
        for (int y = first; y <= last; ++y) screen_->changed_rows[static_cast<std::size_t>(y)] = 1;
    }
    std::unique_ptr<ScreenRecord> screen_;
};

bool same(RowBand a, RowBand b) { return a.first == b.first && a.last == b.last; }

TEST_F(WindowExchange, SentBandClearsItsFlagsAndOnlyThose) {
    flag(2, 4);
    exchange_with_window(*screen_);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_TRUE(same(recorder.sent[0], {2, 4}));
    EXPECT_TRUE(flagged_band(*screen_).empty());
    EXPECT_TRUE(screen_->unsent.empty());

    // Nothing flagged: the back-end is not bothered.
    exchange_with_window(*screen_);
    EXPECT_EQ(recorder.converted.size(), 1u);
}

TEST_F(WindowExchange, BandThatCanNotBeTakenStaysFlagged) {
    flag(3, 3);
    recorder.take = false;
    exchange_with_window(*screen_);
    EXPECT_TRUE(recorder.sent.empty());
    EXPECT_TRUE(same(flagged_band(*screen_), {3, 3}));

    recorder.take = true;
    exchange_with_window(*screen_);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_TRUE(same(recorder.sent[0], {3, 3}));
}

TEST_F(WindowExchange, BandThatDidNotArriveGoesAgainWithTheRowsDrawnSince) {
    flag(1, 2);
    recorder.arrive = false;
    exchange_with_window(*screen_);
    EXPECT_TRUE(same(screen_->unsent, {1, 2}));
    // Tried again soon, whatever the wait asked for.
    EXPECT_EQ(window_wait_limit(*screen_, -1), 10);
    EXPECT_EQ(window_wait_limit(*screen_, 5000), 10);
    EXPECT_EQ(window_wait_limit(*screen_, 3), 3);

    recorder.arrive = true;
    flag(6, 7);
    exchange_with_window(*screen_);
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_TRUE(same(recorder.sent[1], {1, 7}));
    EXPECT_TRUE(screen_->unsent.empty());
    EXPECT_EQ(window_wait_limit(*screen_, -1), -1);
}

TEST_F(WindowExchange, RepaintSendsTheWholePictureOnce) {
    screen_->repaint_wanted = true;
    exchange_with_window(*screen_);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_TRUE(same(recorder.sent[0], {0, 9}));
    EXPECT_FALSE(screen_->repaint_wanted);
    // Under the lock the rows were still flagged: a drawing step meanwhile is not lost.
    EXPECT_EQ(recorder.flags_while_converting, std::vector<std::uint8_t>(10, 1));
}

TEST_F(WindowExchange, FullScreenPictureNotInFrontWaitsFlagged) {
    screen_->full_screen = true;
    screen_->active = false;
    flag(0, 0);
    exchange_with_window(*screen_);
    EXPECT_TRUE(recorder.converted.empty());
    EXPECT_TRUE(same(flagged_band(*screen_), {0, 0}));
}

TEST_F(WindowExchange, HandedKeysAreQueuedForThePoll) {
    open_screen_record = screen_.get();
    hand_key('k');
    exchange_with_window(*screen_);
    EXPECT_EQ(poll_key(), "k");
    open_screen_record = nullptr;
}

}  // namespace
