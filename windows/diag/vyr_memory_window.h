#pragma once
// The memory window: the pages of an interface's memory image in a hex view.
// The tool bar's combo chooses the interface among those that offer an
// image, the form's combo the page; the window follows interfaces being
// added, removed and reconfigured. It never owns the interface or its image.
#include "windows/base/vyr_data_window.h"

#include <QHash>

class QComboBox;
class VyrSignalIf;
class WindowMemoryBase;

class VyrMemoryWindow : public VyrDataWindow
{
    Q_OBJECT
public:
    static constexpr const char *class_key_text = "MemoryWindow";
    // The 16 x 16 icon of the window and its registry row.
    static const char *const icon_xpm[];

    explicit VyrMemoryWindow(QWidget *parent);

    // The window-type registry's factory.
    static VyrDataWindow *create(QWidget *parent, QtbConfigGroup *group);

    WindowMemoryBase *form() const { return m_form; }
    QComboBox *interface_combo() const { return m_interface_combo; }
    VyrSignalIf *source() const { return m_source; }

public slots:
    void update_source_list();
    void combo_selection_changed(int index);
    void write_configuration(QtbConfig *config) override;
    void state_changed() override;
    void update_signals() override {}
    void add_interface(const QString &interface_id) override;
    void remove_interface(const QString &interface_id) override;
    void interface_configuration_changed(const QString &interface_id) override;
    void set_sif(VyrSignalIf *source);
    void select_page(const QString &name);
    void update_memory_pages();
    void show_context_menu(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    WindowMemoryBase *m_form = nullptr;
    QComboBox *m_interface_combo = nullptr;
    // Combo entry (1, 2, ...) to its interface.
    QHash<int, VyrSignalIf *> m_interfaces;
    VyrSignalIf *m_source = nullptr;
};
