// The Help button of every interface dialog reaches the application's main
// widget with the dialog's own page.
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"
#include "interfaces/widgets/vyr_dialog_serial_settings.h"
#include "interfaces/widgets/vyr_dialog_udp_settings.h"
#include "interfaces/widgets/vyr_dialog_usb_settings.h"

#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A main widget that records the help pages asked for.
class HelpReceiver : public QWidget
{
    Q_OBJECT

public:
    // Holds the pages in the order asked for; the test empties it before each dialog, so one entry
    // stands for one request.
    QStringList keys;

public slots:
    void activate_help_context(const QString &key) { keys << key; }
};

template <class Dialog>
std::function<std::unique_ptr<QWidget>()> make()
{
    // Nothing is built yet: a dialog comes into being when the test's loop calls the function,
    // which lets one table hold dialogs of different types.
    return [] { return std::make_unique<Dialog>(); };
}

} // namespace

TEST(InterfaceDialogHelp, TheHelpButtonReachesTheMainWidget)
{
    const struct
    {
        const char *page;
        std::function<std::unique_ptr<QWidget>()> make;
    } cases[] = {
        {"CanBitrateDialog", make<VyrDialogCANBitrate>()},
        {"LinBitrateDialog", make<VyrDialogLINBitrate>()},
        {"FlexRaySettingsDialog", make<VyrDialogFrSettings>()},
        {"UdpSettingsDialog", make<VyrDialogUdpSettings>()},
        {"UsbSettingsDialog", make<VyrDialogUsbSettings>()},
        {"DllSettingsDialog", make<VyrDialogDllIfSettings>()},
        {"SerialSettingsDialog", make<VyrDialogSerialSettings>()},
    };
    // The dialogs get neither a parent nor a pointer to this widget and have to find it
    // themselves, so it exists and is shown before the first of them is built.
    HelpReceiver main_widget;
    main_widget.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        main_widget.keys.clear();
        std::unique_ptr<QWidget> dialog = c.make();
        auto *help = dialog->findChild<QPushButton *>("pb_help");
        ASSERT_NE(help, nullptr);
        help->click();
        // The whole list is compared, so no request, a second request or another page fails alike.
        EXPECT_EQ(main_widget.keys, QStringList({c.page}));
    }
}

#include "dialog_help_test.moc"
