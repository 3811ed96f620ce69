// The CAN settings dialog driven as a user drives it: bitrates, sample
// points, the CAN FD data phase, the bus timing registers, the filters and
// their bit patterns, a second interface on a channel, and configure's round
// trip from the interface through the dialog and back.
#include "core/vyr_signal_if.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "interfaces/can/can_settings_dialog.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QValidator>
#include <gtest/gtest.h>

namespace {

// The results the chip-parameter page shows: bitrate, tseg1, tseg2, prescaler.
QStringList results(const VyrDialogCANBitrate &dialog)
{
    // Taken from the labels, not the dialog's accessors, so a timing that is computed but never
    // shown fails too.
    return {dialog.l_bitrate->text(), dialog.l_tseg1->text(), dialog.l_tseg2->text(), dialog.l_prescaler->text()};
}

// Picks an entry as a user does. QComboBox emits activated only for user interaction, so
// setCurrentIndex alone wouldn't reach a slot connected to it. The text must match exactly and
// with its case. A missing entry ends only this helper, and the calling test runs on.
void choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// An active dialog, as configure fills it for an active interface.
struct ActiveDialog
{
    // Active first: OK follows the timing only in an active dialog, while an inactive one may be
    // accepted with any timing.
    ActiveDialog() { dialog.set_active(true); }
    VyrDialogCANBitrate dialog;
};

} // namespace

// Walks the bitrate search on the classic clock. Every result obeys clock = bitrate * prescaler *
// (1 + tseg1 + tseg2); the start values give 1000000 * 1 * 8 = 8 MHz.
TEST(CanBitrateDialog, BitratesFindTheirTiming)
{
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    EXPECT_EQ(results(dialog), QStringList({"1000000", "5", "2", "1"}));
    EXPECT_EQ(dialog.le_btr0->text(), QString("0"));
    // The registers hold each value less one, in hexadecimal: tseg2 2 gives the high digit 1 and
    // tseg1 5 the low digit 4. In the same way 11 and 4 make 3a further down.
    EXPECT_EQ(dialog.le_btr1->text(), QString("14"));

    dialog.rb_500kb->click();
    // 8 MHz / 500 kbit/s leaves 16 quanta at prescaler 1. The entries are 8/16 to 15/16 as
    // percentages with the fraction cut off, so 9/16 = 56.25 is listed as 56.
    EXPECT_EQ(form_test::combo_items(dialog.cb_sample_point), QStringList({"50", "56", "62", "68", "75", "81", "87", "93"}));
    EXPECT_EQ(dialog.cb_sample_point->currentText(), QString("75"));
    // The prescaler has to divide those 16: 1, 2 and 4 leave 16, 8 and 4 quanta per bit.
    EXPECT_EQ(form_test::combo_items(dialog.cb_prescaler), QStringList({"ANY", "1", "2", "4"}));
    EXPECT_EQ(results(dialog), QStringList({"500000", "11", "4", "1"}));
    EXPECT_EQ(dialog.l_sample_point->text(), QString("75 %"));
    EXPECT_EQ(dialog.le_btr1->text(), QString("3a"));

    // A chosen prescaler and sample point search again within them.
    choose(dialog.cb_prescaler, "2");
    // Prescaler 2 leaves 8 quanta. The 75 % still selected puts the sample after 6 of them, so
    // tseg1 is 5 and tseg2 is 2. Choosing 87 moves it to 7 of 8 (87.5 %), which gives 6 and 1.
    EXPECT_EQ(results(dialog), QStringList({"500000", "5", "2", "2"}));
    choose(dialog.cb_sample_point, "87");
    EXPECT_EQ(results(dialog), QStringList({"500000", "6", "1", "2"}));

    // A new bitrate drops the prescaler 2 and the 87 % chosen before. The search is back at 12 of
    // 16 quanta, and 8 MHz / (6 * 16) = 83333.
    dialog.rb_83kb->click();
    EXPECT_EQ(results(dialog), QStringList({"83333", "11", "4", "6"}));
    EXPECT_TRUE(dialog.pb_ok->isEnabled());

    // "Other:" takes 5 to 1000 kbit/s; beyond them there is no timing and no OK.
    dialog.rb_other_bitrate->click();
    EXPECT_TRUE(dialog.le_other_bitrate->isEnabled());
    const struct
    {
        const char *kbits;
        bool valid;
        const char *bitrate;
    } other[] = {{"4.999", false, "0"}, {"1000.5", false, "0"}, {"33.333", true, "33333"},
                 {"1e12", false, "0"},  {"5", true, "5000"},    {"", false, "0"}};
    // Refused and accepted texts alternate, so the dialog has to recover from an error as well as
    // report one. 4.999 and 1000.5 lie just outside the two limits, 5 lies on the lower one, and
    // 1e12 kbit/s would not fit an int in bit/s.
    for (const auto &c : other) {
        SCOPED_TRACE(c.kbits);
        dialog.le_other_bitrate->setText(c.kbits);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.valid);
        EXPECT_EQ(dialog.l_bitrate->text(), QString(c.bitrate));
        EXPECT_EQ(dialog.bitrate(), QString(c.bitrate).toInt()); // what an inactive interface stores
    }
    // An inactive interface may be stored with any timing.
    dialog.cb_activate->click();
    // The last text was empty and had left OK disabled, so it is the click to inactive that
    // enables it again.
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    EXPECT_FALSE(dialog.gb_bitrate->isEnabled());
}

// The sample point counts the synchronisation segment: (tseg1 + 1) of
// tseg1 + tseg2 + 1 quanta, for a stored timing as for a searched one.
TEST(CanBitrateDialog, TheSamplePointCountsTheSynchronisationSegment)
{
    const struct
    {
        int bitrate, tseg1, tseg2;
        const char *sample_point; // without the segment: 62, 75, 62
    } cases[] = {{1000000, 5, 2, "75"}, {500000, 12, 3, "81"}, {500000, 10, 5, "68"}};
    // Each case fills 16 quanta at 500 kbit/s or 8 at 1 Mbit/s, so it fits the 8 MHz clock
    // exactly. For 12 and 3 the sample point is 13/16 = 81.25 %, shown as 81.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sample_point);
        ActiveDialog active;
        VyrDialogCANBitrate &dialog = active.dialog;
        dialog.set_timing(c.bitrate, c.tseg1, c.tseg2, 1, 1);
        EXPECT_EQ(dialog.cb_sample_point->currentText(), QString(c.sample_point));
        EXPECT_EQ(dialog.l_sample_point->text(), QString(c.sample_point) + " %");
    }
}

// Follows the data phase from switched off, through chosen and stored timings, to switched off
// again. While CAN FD is on, the clock picked in cb_brs_clock also drives the nominal bitrate.
TEST(CanBitrateDialog, CanFdDataPhaseAndItsClock)
{
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    EXPECT_EQ(form_test::combo_items(dialog.cb_brs_clock),
              QStringList({"8MHz", "16MHz", "40MHz", "64MHz", "80MHz", "160MHz", "200MHz"}));
    EXPECT_EQ(dialog.tl_brs_bitrate->text(), QString(" --- "));
    EXPECT_FALSE(dialog.cb_brs_clock->isEnabled());

    dialog.cb_canfd_enable->click();
    // CAN FD offers SJW values 1 to 16. The classic BTR0 has only two bits for it, enough for 1 to
    // 4, which is why the register page closes while CAN FD is on.
    EXPECT_EQ(dialog.cb_sjw->count(), 16);
    EXPECT_FALSE(dialog.rb_chip_params->isEnabled());
    EXPECT_TRUE(dialog.cb_brs_clock->isEnabled());
    choose(dialog.cb_brs_clock, "80MHz");
    EXPECT_EQ(dialog.clock(), 80000000u);
    dialog.rb_500kb->click();
    // 80 MHz / (2 * 80 quanta) = 500 kbit/s, sampled after 60 of 80 quanta, the same 75 % as on
    // the classic clock.
    EXPECT_EQ(results(dialog), QStringList({"500000", "59", "20", "2"}));
    // 80 MHz / 500 kbit/s = 160, and the prescalers offered divide it into 80, 40, 32 and 20
    // quanta.
    EXPECT_EQ(form_test::combo_items(dialog.cb_prescaler), QStringList({"ANY", "2", "4", "5", "8"}));

    choose(dialog.cb_brs_clock, "200MHz");
    choose(dialog.cb_brs_prescaler, "1");
    choose(dialog.cb_brs_tseg1, "3");
    choose(dialog.cb_brs_tseg2, "1");
    // One data bit is 1 + 3 + 1 = 5 quanta, so 200 MHz / 5 = 40 Mbit/s, and the sample falls after
    // 4 of the 5.
    EXPECT_EQ(dialog.tl_brs_bitrate->text(), QString("40 Mbit/s  (40000000)"));
    EXPECT_EQ(dialog.tl_brs_sample_point->text(), QString("80 %"));
    EXPECT_EQ(dialog.brs_clock(), 200000000);

    // 125 kbit/s has no timing within a CAN FD controller's limits at 160 or 200 MHz.
    dialog.rb_125kb->click();
    // The clock is still 200 MHz, where prescaler times quanta would have to be 1600. At 160 MHz
    // it would be 1280, and at 40 MHz only 320, which can be met. Changing the clock searches
    // again by itself, with no new click on the bitrate.
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
    choose(dialog.cb_brs_clock, "160MHz");
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
    choose(dialog.cb_brs_clock, "40MHz");
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    EXPECT_EQ(dialog.l_bitrate->text(), QString("125000"));

    // A stored data-phase timing that the lists do not offer is kept, not
    // replaced by the items that happen to be current.
    dialog.set_brs_timing(true, 80000000, 4, 10, 5, 6);
    // Clock, prescaler, tseg1, tseg2 and SJW all differ, so two swapped arguments would show up
    // here.
    EXPECT_EQ(dialog.brs_clock(), 80000000);
    EXPECT_EQ(dialog.brs_prescaler(), 4);
    EXPECT_EQ(dialog.brs_tseg1(), 10);
    EXPECT_EQ(dialog.brs_tseg2(), 5);
    EXPECT_EQ(dialog.brs_sjw(), 6);
    // 80 MHz / (4 * 16 quanta) = 1250000. This rate is shown in kbit/s, whereas 40 Mbit/s above
    // was shown in Mbit/s.
    EXPECT_EQ(dialog.tl_brs_bitrate->text(), QString("1250 kbit/s  (1250000)"));

    // Switching CAN FD off undoes what switching it on did: four SJW values, the classic clock
    // whatever cb_brs_clock says, an open register page and no data-phase result.
    dialog.cb_canfd_enable->click();
    EXPECT_EQ(dialog.cb_sjw->count(), 4);
    EXPECT_EQ(dialog.clock(), VyrDialogCANBitrate::classic_clock);
    EXPECT_TRUE(dialog.rb_chip_params->isEnabled());
    EXPECT_EQ(dialog.tl_brs_bitrate->text(), QString(" --- "));
}

// On the register page the typed BTR0 and BTR1 are the source of the timing, and the bitrate and
// CAN FD groups are closed. The values are decoded as typed; no search may replace their split
// with another of the same bitrate.
TEST(CanBitrateDialog, TypedRegistersKeepTheirSplit)
{
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    dialog.rb_chip_params->click();
    EXPECT_FALSE(dialog.rb_bus_params->isChecked());
    EXPECT_FALSE(dialog.gb_bitrate->isEnabled());
    EXPECT_FALSE(dialog.gb_canfd->isEnabled());
    const struct
    {
        const char *btr0, *btr1;
        QStringList shown;
        bool valid;
    } cases[] = {
        {"00", "1c", {"500000", "13", "2", "1"}, true}, {"01", "1c", {"250000", "13", "2", "2"}, true},
        {"03", "1c", {"125000", "13", "2", "4"}, true}, {"", "1c", {"0", "0", "0", "0"}, false},
        {"03", "", {"0", "0", "0", "0"}, false},
    };
    // BTR1 1c decodes to tseg1 = 0xc + 1 = 13 and tseg2 = 1 + 1 = 2, 16 quanta with the
    // synchronisation segment. BTR0 03 is prescaler 4, so 8 MHz / (4 * 16) = 125 kbit/s. With
    // either register empty there is no timing at all: every result is 0 and OK is closed.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.btr0 << "/" << c.btr1);
        dialog.le_btr0->setText(c.btr0);
        dialog.le_btr1->setText(c.btr1);
        EXPECT_EQ(results(dialog), c.shown);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.valid);
    }
    // Sets the upper bits as well. In 41 the top two bits are 01, SJW 2, and the low six give
    // prescaler 2. In 9c the top bit asks for three samples and the remaining 1c is 13 and 2 as
    // before, so the bitrate is 8 MHz / (2 * 16) = 250 kbit/s.
    dialog.le_btr0->setText("41");
    dialog.le_btr1->setText("9c");
    EXPECT_EQ(dialog.sjw(), 2);
    EXPECT_EQ(dialog.cb_sjw->currentText(), QString("2"));
    EXPECT_EQ(dialog.samples(), 3);
    EXPECT_TRUE(dialog.rb_sam3->isChecked());
    EXPECT_EQ(dialog.bitrate(), 250000);
    EXPECT_EQ(dialog.tseg1(), 13);
    EXPECT_EQ(dialog.tseg2(), 2);
    // The bitrate button follows the registers even though its group is closed.
    EXPECT_EQ(dialog.rb_250kb->isChecked(), true);

    // Back on the bus parameters the typed timing stands and is written back.
    dialog.rb_bus_params->click();
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    // 13 and 2 sample at 14/16 = 87.5 %. A search at the usual 75 % would come back with 11 and 4,
    // so unchanged registers show that none ran.
    EXPECT_EQ(dialog.le_btr0->text(), QString("41"));
    EXPECT_EQ(dialog.le_btr1->text(), QString("9c"));
}

// Code, mask and bit pattern are three views of one filter, and an edit to one has to reach the
// others. A mask bit of 1 means that the identifier must equal the code there; a 0 is drawn as x
// and lets both values pass.
TEST(CanBitrateDialog, FiltersExtendPassAndFollowTheirPattern)
{
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    VyrAcceptanceFilter standard(false);
    standard.block_all = true;
    VyrAcceptanceFilter extended(true);
    dialog.set_filters(&standard, &extended);
    // A filter that blocks everything has no code to edit, but it can still be extended, as no
    // identifier passes yet.
    EXPECT_FALSE(dialog.le_std_code->isEnabled());
    EXPECT_TRUE(dialog.pb_std_extend->isEnabled());
    EXPECT_FALSE(dialog.pb_ext_extend->isEnabled()); // with a zero mask every identifier passes already

    // The callback is registered before the click because the input dialog is modal: the click
    // returns only once the callback has closed it. The identifier is captured by value, since the
    // callback runs later.
    auto extend = [&](QPushButton *button, int id) {
        form_test::when_modal([id](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QString("Extend Filter by Id"));
            input->setIntValue(id);
            input->accept();
        });
        button->click();
    };
    // Extending a blocking filter lifts the block and starts from this one identifier, with all 11
    // mask bits set.
    extend(dialog.pb_std_extend, 0x123);
    EXPECT_FALSE(dialog.cb_std_block_all->isChecked());
    EXPECT_EQ(dialog.le_std_code->text(), QString("123"));
    EXPECT_EQ(dialog.le_std_mask->text(), QString("7ff"));
    EXPECT_EQ(dialog.le_std_bits->text(), QString("001 0010 0011"));
    // 0x123 and 0x124 differ in their three lowest bits (011 and 100), so those leave the mask:
    // 7ff becomes 7f8 and the code 120. The filter now passes 0x120 to 0x127, eight identifiers
    // and not just the two asked for.
    extend(dialog.pb_std_extend, 0x124);
    EXPECT_EQ(dialog.le_std_code->text(), QString("120"));
    EXPECT_EQ(dialog.le_std_mask->text(), QString("7f8"));
    EXPECT_EQ(dialog.le_std_bits->text(), QString("001 0010 0xxx"));

    // Typing the pattern writes code and mask; typing a mask writes the pattern.
    dialog.show();
    // The pattern field takes the focus only when its tab page is the one on show.
    dialog.tab_settings->setCurrentWidget(dialog.tab_global_filters);
    dialog.le_ext_bits->setFocus();
    dialog.le_ext_bits->setCursorPosition(0);
    // The key overwrites the first x, bit 28 of the 29, so code and mask both gain 0x10000000.
    QTest::keyClicks(dialog.le_ext_bits, "1");
    EXPECT_EQ(dialog.le_ext_code->text(), QString("10000000"));
    EXPECT_EQ(dialog.le_ext_mask->text(), QString("10000000"));
    // The new mask adds bit 0. The code has a 0 there, so the last x turns into 0 and not 1.
    dialog.le_ext_mask->setText("10000001");
    EXPECT_EQ(dialog.le_ext_bits->text(), QString("1 xxxx xxxx xxxx xxxx xxxx xxxx xxx0"));

    // An empty code or mask would open the filter: no OK while one is empty.
    dialog.le_std_mask->clear();
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
    EXPECT_FALSE(dialog.pb_std_extend->isEnabled());
    // Passing all writes zeros into both fields, which also fills the emptied mask and so brings
    // OK back.
    dialog.pb_std_pass_all->click();
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    EXPECT_EQ(dialog.le_std_code->text(), QString("0"));
    EXPECT_EQ(dialog.le_std_bits->text(), QString("xxx xxxx xxxx"));

    VyrAcceptanceFilter std_out(false);
    VyrAcceptanceFilter ext_out(true);
    ext_out.active = false;
    dialog.get_filters(std_out, ext_out);
    EXPECT_EQ(std_out.code, 0u);
    EXPECT_EQ(std_out.mask, 0u);
    EXPECT_EQ(ext_out.code, 0x10000000u);
    EXPECT_EQ(ext_out.mask, 0x10000001u);
    EXPECT_FALSE(ext_out.active); // left as the caller set it
    // Digits beyond the identifier's width are not stored.
    dialog.le_std_mask->setText("fff");
    dialog.le_ext_code->setText("ffffffff");
    dialog.get_filters(std_out, ext_out);
    // The result is cut to the 11 bits of a standard identifier, so fff becomes 7ff, and to 29
    // bits for the extended one.
    EXPECT_EQ(std_out.mask, 0x7FFu);
    EXPECT_EQ(ext_out.code, 0x1FFFFFFFu);
}

// The first interface on a channel owns its bit timing; a later one shows that timing and can't
// change it. The dialog finds the other interfaces without being handed them, so both objects have
// to outlive their use in it.
TEST(CanBitrateDialog, ChannelsPartnersAndTheFirstInterfaceOfAChannel)
{
    VyrCanIf first("CAN", nullptr, nullptr);
    first.set_channel_name("Bench channel");
    first.set_bit_timing(250000, 13, 2, 2, 1);
    VyrCanIf second("CAN", nullptr, nullptr);
    second.set_channel_name("Bench channel");

    VyrDialogCANBitrate dialog;
    dialog.set_active(true);
    // A configured channel that is not plugged in stays selected, with its user name.
    dialog.select_channel("Bench channel", "left bench");
    QString user_name;
    // The name is returned and the user name is written through the reference.
    EXPECT_EQ(dialog.channel(user_name), QString("Bench channel"));
    EXPECT_EQ(user_name, QString("left bench"));
    dialog.set_interface(&second);
    EXPECT_FALSE(dialog.primary());
    // The second interface was never given a timing: these are the values of the first, and the
    // controls that would change them are closed.
    EXPECT_EQ(dialog.bitrate(), 250000);
    EXPECT_EQ(dialog.tseg1(), 13);
    EXPECT_EQ(dialog.tseg2(), 2);
    EXPECT_EQ(dialog.sjw(), 2);
    EXPECT_TRUE(dialog.rb_250kb->isChecked());
    EXPECT_FALSE(dialog.rb_bus_params->isEnabled());
    EXPECT_FALSE(dialog.gb_bitrate->isEnabled());
    EXPECT_FALSE(dialog.rb_chip_params->isEnabled());

    // The interface being configured is left out of its own partner list. Partners are listed by
    // name but stored by the identifier from make_id.
    EXPECT_EQ(form_test::combo_items(dialog.combo_connect_channel_list), QStringList({QString::fromStdString(first.name())}));
    dialog.set_connect_to(QString::fromStdString(first.make_id()));
    EXPECT_TRUE(dialog.cb_connect_to_can_channel->isChecked());
    EXPECT_EQ(dialog.connect_to(), QString::fromStdString(first.make_id()));
    EXPECT_FALSE(dialog.lb_candb_files->isEnabled()); // the partner's databases and script serve
    dialog.cb_connect_to_can_channel->click();
    // Without the tick there is no partner, and the result is empty even though the list still has
    // an entry.
    EXPECT_EQ(dialog.connect_to(), QString());

    dialog.set_interface(&first);
    EXPECT_TRUE(dialog.primary());
    EXPECT_TRUE(dialog.gb_bitrate->isEnabled());
}

// The stored partner is chosen among several, and a right click on the
// description list opens its menu.
TEST(CanBitrateDialog, TheStoredPartnerAmongSeveralAndTheListMenu)
{
    VyrCanIf first("CAN", nullptr, nullptr);
    VyrCanIf second("CAN", nullptr, nullptr);
    VyrCanIf configured("CAN", nullptr, nullptr);
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    dialog.set_interface(&configured);
    // Three interfaces exist and the configured one isn't offered. Any other interface still alive
    // in this process would add to the count.
    ASSERT_EQ(dialog.combo_connect_channel_list->count(), 2);
    // The second entry is stored on purpose: an untouched list would stand at the first and pass
    // by accident.
    dialog.set_connect_to(QString::fromStdString(second.make_id()));
    EXPECT_EQ(dialog.combo_connect_channel_list->currentText(), QString::fromStdString(second.name()));
    EXPECT_EQ(dialog.connect_to(), QString::fromStdString(second.make_id()));

    // Dropping the partner opens the description list again, which is disabled while a partner's
    // files serve.
    dialog.cb_connect_to_can_channel->click();
    dialog.add_database_file("a.dbc");
    dialog.lb_candb_files->setCurrentRow(0);
    // Registered before the signal, so that it is ready when the menu opens.
    when_popup("Remove Item");
    emit dialog.lb_candb_files->customContextMenuRequested(QPoint(1, 1));
    EXPECT_EQ(dialog.lb_candb_files->count(), 0);
}

// The description chooser opens on the first description of the list.
TEST(CanBitrateDialog, TheDescriptionChooserStartsAtTheFirstFile)
{
    QStringList starts;
    // Records the start path and returns an empty string, which counts as choosing nothing and
    // leaves the list alone.
    set_interface_file_chooser([&starts](QWidget *, const QString &, const QString &start, const QString &) {
        starts << start;
        return QString();
    });
    ActiveDialog active;
    active.dialog.pb_select_candb->click();
    active.dialog.add_database_file("first.dbc");
    active.dialog.add_database_file("second.dbc");
    active.dialog.pb_select_candb->click();
    // The chooser is shared by the whole process and refers to the local list, so it has to be
    // taken out before the test returns.
    set_interface_file_chooser({});
    EXPECT_EQ(starts, QStringList({"", "first.dbc"}));
}

// The SJW chosen is taken and written into the registers.
TEST(CanBitrateDialog, TheChosenSjwIsTaken)
{
    ActiveDialog active;
    // The dialog starts with BTR0 at 0, which is SJW 1, so a 3 can only come from this choice.
    choose(active.dialog.cb_sjw, "3");
    EXPECT_EQ(active.dialog.sjw(), 3);
    EXPECT_EQ(active.dialog.l_sjw->text(), QString("3"));
}

// The code and mask fields take hexadecimal digits only.
TEST(CanBitrateDialog, FilterFieldsTakeHexDigitsOnly)
{
    VyrDialogCANBitrate dialog;
    // All 16 digits pass, so the validator judges characters and not the width; get_filters cuts a
    // value to the identifier's width. In 1x the wrong character follows a good one, so each
    // position has to be checked.
    const struct
    {
        const char *text;
        QValidator::State state;
    } cases[] = {{"0189abcdefABCDEF", QValidator::Acceptable}, {"g", QValidator::Invalid}, {"G", QValidator::Invalid},
                 {"-", QValidator::Invalid},                   {"1x", QValidator::Invalid}};
    for (QLineEdit *field : {dialog.le_std_code, dialog.le_ext_mask}) {
        ASSERT_NE(field->validator(), nullptr);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            QString text = c.text;
            int position = 0;
            EXPECT_EQ(field->validator()->validate(text, position), c.state);
        }
    }
}

// A stored channel is found by its user name first (the device may have moved
// to another channel), then by its name, shown with or without a user name;
// one not plugged in is added.
TEST(CanBitrateDialog, TheStoredChannelIsFoundByUserNameThenByName)
{
    const struct
    {
        const char *channel, *user_name, *selected;
        bool added;
    } cases[] = {
        {"Bench 1", "right", "Bench 2 [right]", false}, {"", "right", "Bench 2 [right]", false},
        {"Bench 1", "", "Bench 1 [left]", false},       {"Bench 3", "", "Bench 3", false},
        {"Bench 4", "", "Bench 4", true},               {"Bench 4", "top", "Bench 4 [top]", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << "/" << c.user_name);
        VyrDialogCANBitrate dialog;
        dialog.cb_can_channel->addItems({"Bench 1 [left]", "Bench 2 [right]", "Bench 3"});
        // Counted after the three entries are added, as the dialog may have filled the list with
        // channels of its own.
        const int count = dialog.cb_can_channel->count();
        // In the first case name and user name point to different entries, and the user name wins:
        // the result is Bench 2. A bare Bench 1 still finds "Bench 1 [left]", so names are
        // compared without the bracketed part.
        dialog.select_channel(c.channel, c.user_name);
        EXPECT_EQ(dialog.cb_can_channel->currentText(), QString(c.selected));
        EXPECT_EQ(dialog.cb_can_channel->count(), count + (c.added ? 1 : 0));
    }
}

// Interfaces on no channel share no timing: each sets its own.
TEST(CanBitrateDialog, InterfacesOnNoChannelEachSetTheirOwnTiming)
{
    // Both interfaces carry the same channel name here. Comparing names alone would make the
    // second a follower of the first and lock its timing at 250 kbit/s.
    const QString none = QString::fromLatin1(VyrCanIf::not_assigned_channel);
    VyrCanIf first("CAN", nullptr, nullptr);
    first.set_channel_name(none);
    first.set_bit_timing(250000, 13, 2, 2, 1);
    VyrCanIf second("CAN", nullptr, nullptr);
    second.set_channel_name(none);
    ActiveDialog active;
    active.dialog.select_channel(none, QString());
    active.dialog.set_interface(&second);
    EXPECT_TRUE(active.dialog.primary());
    EXPECT_TRUE(active.dialog.gb_bitrate->isEnabled());
}

// A stored timing that reaches its bitrate exactly is kept as it is, even one
// the search would not offer (a tseg2 beyond its 8 quanta).
TEST(CanBitrateDialog, AStoredTimingThatReachesItsBitrateIsKept)
{
    ActiveDialog active;
    // 1 + 5 + 10 = 16 quanta and 8 MHz / 16 = 500 kbit/s, so prescaler 1 meets the bitrate
    // exactly.
    active.dialog.set_timing(500000, 5, 10, 1, 1);
    EXPECT_EQ(active.dialog.bitrate(), 500000);
    EXPECT_EQ(active.dialog.tseg1(), 5);
    EXPECT_EQ(active.dialog.tseg2(), 10);
}

// A stored timing with which no search reaches its bitrate offers no OK;
// choosing that bitrate again searches anew and finds one.
TEST(CanBitrateDialog, ChoosingTheStoredBitrateAgainFindsATiming)
{
    ActiveDialog active;
    VyrDialogCANBitrate &dialog = active.dialog;
    // Three quanta at 500 kbit/s would need a prescaler of 8000000 / 1500000 = 5.33, which isn't a
    // whole number.
    dialog.set_timing(500000, 1, 1, 1, 1);
    ASSERT_FALSE(dialog.pb_ok->isEnabled());
    // A radio button that is already checked emits clicked but not toggled, so the search has to
    // hang on the click for this to work.
    dialog.rb_500kb->click();
    EXPECT_EQ(results(dialog), QStringList({"500000", "11", "4", "1"}));
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
}

// configure copies the interface into the dialog, runs it modally and takes the settings back on
// OK. It returns true only if something changed; a missing dialog, a cancel and an OK without
// changes all give false.
TEST(CanBitrateDialog, ConfigureTakesBackWhatTheUserChose)
{
    set_can_settings_dialog_factory(nullptr);
    VyrCanIf can("CAN", nullptr, nullptr);
    can.set_active(false);
    EXPECT_FALSE(can.configure(nullptr)); // no dialog installed: nothing changes
    install_interface_dialogs();
    // Created before the dialog opens, so that it can be offered as the partner.
    VyrCanIf partner("CAN", nullptr, nullptr);

    QTemporaryDir dir;
    const QString dbc = dir.filePath("body.dbc");
    {
        // The inner block closes the file, and so writes it out, before the dialog reads it.
        QFile file(dbc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VERSION \"\"\nBS_:\nBU_: A\nBO_ 256 Doors: 8 A\n SG_ Front : 0|8@1+ (1,0) [0|255] \"\" A\n");
    }
    const QString missing = dir.filePath("missing.dbc");
    QStringList asked;
    // The call is recorded first, so the size is 1 on the first call, which gets the unreadable
    // path. Later calls get the real file.
    set_interface_file_chooser([&](QWidget *, const QString &caption, const QString &, const QString &filter) {
        asked << caption + " | " + filter;
        return asked.size() == 1 ? missing : dbc;
    });

    // Cancel keeps everything.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        // Changes a setting before cancelling, so that there is something to lose.
        dialog->cb_activate->click();
        dialog->pb_cancel->click();
    });
    EXPECT_FALSE(can.configure(nullptr));
    EXPECT_FALSE(can.active());

    const QString title = QString::fromStdString("CAN Interface Configuration - " + can.name());
    form_test::when_modal([title](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), title);
        EXPECT_EQ(dialog->objectName(), QString("CANBitrate"));
        dialog->cb_activate->click();
        dialog->rb_125kb->click();
        dialog->rb_silent_mode->click();
        // A file that cannot be read is refused with a message box.
        form_test::when_modal([](QWidget *box) {
            EXPECT_EQ(box->windowTitle(), QString("Error"));
            QTest::keyClick(box, Qt::Key_Enter);
        });
        // The click opens the file chooser and then the message box, which holds it until the
        // callback above presses Enter. That callback therefore has to be registered before the
        // click.
        dialog->pb_select_candb->click();
        EXPECT_EQ(dialog->database_file_count(), 0);
        dialog->pb_select_candb->click();
        EXPECT_EQ(dialog->database_file_count(), 1);
        dialog->cb_canfd_mode->setCurrentIndex(1);
        dialog->le_std_code->setText("100");
        dialog->le_std_mask->setText("700");
        dialog->le_ext_mask->setText("1FFFF000");
        // Comes after the file was added, as a chosen partner closes the description list. The
        // interface keeps its own file all the same.
        dialog->cb_connect_to_can_channel->click();
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(can.configure(nullptr));
    EXPECT_TRUE(can.active());
    EXPECT_EQ(can.bitrate(), 125000);
    EXPECT_EQ(can.tseg1(), 11);
    EXPECT_EQ(can.tseg2(), 4);
    EXPECT_TRUE(can.silent_mode());
    EXPECT_EQ(can.canfd_mode(), 1);
    // With mask 700 only the top three bits count, so code 100 passes 0x100 to 0x1ff.
    EXPECT_EQ(can.filter_std().code, 0x100u);
    EXPECT_EQ(can.filter_std().mask, 0x700u);
    EXPECT_EQ(can.filter_ext().mask, 0x1FFFF000u);
    ASSERT_EQ(can.database_files().size(), 1);
    EXPECT_TRUE(can.database_files().front().endsWith("body.dbc"));
    EXPECT_NE(can.databases(), nullptr);
    EXPECT_EQ(can.connect_to_channel(), QString::fromStdString(partner.make_id()));
    // One call for the refused file and one for the accepted one.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.front().toStdString(), "Select CAN Description File | CAN Description Files (*.dbc *.ldf *.fibex)");

    // Accepting the same settings again changes nothing: an active interface
    // keeps its connection.
    form_test::when_modal([](QWidget *modal) { qobject_cast<VyrDialogCANBitrate *>(modal)->pb_ok->click(); });
    EXPECT_FALSE(can.configure(nullptr));
    EXPECT_EQ(can.bitrate(), 125000);
    set_interface_file_chooser({});
}

// Each timing field the user sets in the dialog reaches its own setting; a
// description file added alone is a change too.
TEST(CanBitrateDialog, ConfigureTakesEveryTimingField)
{
    install_interface_dialogs();
    VyrCanIf can("CAN", nullptr, nullptr);
    // Active from the start, so OK is open only if the timings chosen below are valid.
    can.set_active(true);
    std::vector<int> shown;
    form_test::when_modal([&shown](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        // CAN FD is switched on first because it changes the SJW list and opens the data-phase
        // fields. Those fields give 80 MHz / (2 * 20 quanta) = 2 Mbit/s.
        dialog->cb_canfd_enable->click();
        choose(dialog->cb_brs_clock, "80MHz");
        dialog->rb_500kb->click();
        choose(dialog->cb_brs_prescaler, "2");
        choose(dialog->cb_brs_tseg1, "15");
        choose(dialog->cb_brs_tseg2, "4");
        choose(dialog->cb_brs_sjw, "3");
        choose(dialog->cb_sjw, "2");
        dialog->rb_sam3->click();
        // Copied out while the dialog still exists, since after OK only the interface is left to
        // compare with. The flags are stored as 0 or 1.
        shown = {dialog->bitrate(),   dialog->tseg1(),         dialog->tseg2(),     dialog->sjw(),
                 dialog->samples(),   dialog->silent(),        dialog->brs_clock(), dialog->brs_prescaler(),
                 dialog->brs_tseg1(), dialog->brs_tseg2(),     dialog->brs_sjw(),   dialog->canfd_enabled()};
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(can.configure(nullptr));
    EXPECT_EQ(std::vector<int>({can.bitrate(), can.tseg1(), can.tseg2(), can.sjw(), can.samples(), can.silent_mode(),
                                can.brs_clock(), can.brs_prescaler(), can.brs_tseg1(), can.brs_tseg2(), can.brs_sjw(),
                                can.canfd_enabled()}),
              shown);
    // The fields differ from one another and from the settings before.
    EXPECT_EQ(std::vector<int>({can.sjw(), can.samples(), can.silent_mode(), can.brs_prescaler(), can.brs_tseg1(),
                                can.brs_sjw()}),
              std::vector<int>({2, 3, 0, 2, 15, 3}));

    QTemporaryDir dir;
    const QString dbc = dir.filePath("body.dbc");
    {
        QFile file(dbc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VERSION \"\"\nBS_:\nBU_: A\nBO_ 256 Doors: 8 A\n SG_ Front : 0|8@1+ (1,0) [0|255] \"\" A\n");
    }
    set_interface_file_chooser([&](QWidget *, const QString &, const QString &, const QString &) { return dbc; });
    // Only the file is added here, so a true result can't come from any timing field.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
        dialog->pb_select_candb->click();
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(can.configure(nullptr));
    EXPECT_EQ(can.database_files().size(), 1);
    set_interface_file_chooser({});
}

// The context menus rewrite paths between relative and absolute against the current directory and
// open files in their editors. A menu's enabled actions reflect the dialog as it was when the menu
// was made, so each change calls for a new menu.
TEST(CanBitrateDialog, PathMenusEditAndRewriteThePaths)
{
    VyrDialogCANBitrate dialog;
    dialog.set_active(true);
    QStringList started;
    // Stands in for starting a program: it notes the program's name without its directory, and the
    // arguments, and reports success.
    set_program_starter([&](const QString &program, const QStringList &arguments, const QString &) {
        started << program.section('/', -1) + " " + arguments.join(' ');
        return true;
    });
    const QString absolute = QDir::current().absoluteFilePath("scripts/body.vys");
    dialog.show_script_file("scripts/body.vys");
    std::unique_ptr<QMenu> menu(dialog.make_script_menu());
    // Holds the pointer by reference, so after each reset it looks in the new menu.
    auto action = [&menu](const char *name) { return menu->findChild<QAction *>(name); };
    EXPECT_FALSE(action("action_relative")->isEnabled());
    ASSERT_TRUE(action("action_absolute")->isEnabled());
    action("action_edit")->trigger();
    action("action_absolute")->trigger();
    EXPECT_EQ(dialog.script_file(), absolute);
    menu.reset(dialog.make_script_menu());
    EXPECT_FALSE(action("action_absolute")->isEnabled());
    action("action_relative")->trigger();
    EXPECT_EQ(dialog.script_file(), QString("scripts/body.vys"));

    dialog.add_database_file("a.dbc");
    dialog.add_database_file("b.dbc");
    dialog.lb_candb_files->setCurrentRow(0);
    menu.reset(dialog.make_candb_menu());
    // Edit has to come before remove, as both act on the current row.
    action("action_edit")->trigger();
    action("action_remove")->trigger();
    EXPECT_EQ(dialog.database_file_count(), 1);
    EXPECT_EQ(dialog.database_file(0), QString("b.dbc"));
    // An index past the end gives an empty string.
    EXPECT_EQ(dialog.database_file(1), QString());
    // After the removal b.dbc may have become current, so the selection is cleared explicitly.
    // Clearing the whole list needs no current item.
    dialog.lb_candb_files->setCurrentItem(nullptr);
    menu.reset(dialog.make_candb_menu());
    EXPECT_FALSE(action("action_remove")->isEnabled()); // no current item
    action("action_clear")->trigger();
    EXPECT_EQ(dialog.database_file_count(), 0);

    // Scripts and descriptions go to different programs, and both get an absolute path even though
    // the entries were relative when edited.
    EXPECT_EQ(started, QStringList({"dax " + absolute, "quillan " + QDir::current().absoluteFilePath("a.dbc")}));
    set_program_starter({});
}
