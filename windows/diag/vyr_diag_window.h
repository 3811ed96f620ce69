#pragma once
// The diagnostics window: looks into one diagnostics interface. Its pages
// show the services of the interface's descriptions with their parameters,
// the measurement objects beside the hex view of the ECU memory image,
// process values read from that image during a measurement, flash
// containers loaded into the image, and the memory pages to upload.
#include "windows/base/vyr_data_window.h"

#include <QHash>
#include <QPixmap>

#include <functional>

class DescriptionNode;
class MemoryImage;
class NamedMemoryPage;
class QComboBox;
class QTableWidgetItem;
class QTreeWidgetItem;
class DiagValueItem;
class VyrDiagIf;
class WindowDiag;

class VyrDiagWindow : public VyrDataWindow
{
    Q_OBJECT
public:
    static constexpr const char *class_key_text = "DiagWindow";
    enum ValueColumn { ValueName, ValueAddress, ValueSize, ValueComment, ValueValue, ValueRaw, value_columns };
    enum FileColumn { FileName, FileType, FilePage, FileStart, FileLength };
    enum UploadColumn { UploadPage, UploadType, UploadStart, UploadSize, UploadFilename, UploadProgress };
    // The flags of a signal that maps ECU memory: bound by the diagnostics
    // interface (defined) and one of its memory-mapped variables.
    static constexpr uint32_t memory_signal_flags = 0x1 | 0x100;

    // What the window asks of the desktop; tests replace it.
    struct Desktop
    {
        std::function<QStringList(QWidget *parent, const QString &caption, const QString &filter)> choose_files;
        std::function<void(QWidget *parent, const QString &caption, const QString &text)> show_error;
        // True: copy only the selected values.
        std::function<bool(QWidget *parent)> copy_only_selected;
    };
    static Desktop &desktop();

    explicit VyrDiagWindow(QWidget *parent);
    ~VyrDiagWindow() override;

    // The window-type registry's factory.
    static VyrDataWindow *create(QWidget *parent, QtbConfigGroup *group);

    WindowDiag *form() const { return m_form; }
    QComboBox *interface_combo() const { return m_interface_combo; }
    VyrDiagIf *bound_interface() const { return m_dif; }
    void set_dif(VyrDiagIf *dif);
    DescriptionNode *current_parameter() const { return m_current_parameter; }
    DiagValueItem *value_item(int row) const;
    // The clipboard text of the values list.
    QString values_text(bool only_selected) const;

public slots:
    void show_sd_diag_configuration();
    void update_source_list();
    void combo_selection_changed(int id);
    void write_configuration(QtbConfig *config) override;
    void startup() override;
    void state_changed() override;
    void update_signals() override;
    void open_signal_dialog() override;
    void insert_signal(const QString &interface_id, const QString &signal_name) override;
    void signal_changed(const QString &interface_id, const QString &signal_name) override;
    void add_interface(const QString &interface_id) override;
    void remove_interface(const QString &interface_id) override;
    void interface_configuration_changed(const QString &interface_id) override;
    void build_services_view();
    void service_selection_changed(QTreeWidgetItem *item);
    void parameter_selection_changed(int row, int column);
    void update_parameter_description();
    void build_entities_view();
    void entity_selection_changed(QTreeWidgetItem *item);
    void update_memory_pages();
    void select_page(const QString &name);
    void remove_selected_values();
    void move_selected_values_up();
    void move_selected_values_down();
    void add_file();
    void add_file(const QString &name);
    void load_file(const QString &name);
    void reload_files();
    void remove_selected_files();
    void update_upload_list();
    void upload_start();
    void upload_cancel();
    void upload_save_to_file();
    void upload_change_filename();
    void upload_set_page_property(const QString &page, bool active, const QString &filename);
    void copy_values_to_clipboard();
    void copy_values_to_clipboard(bool selected);
    // At a global position: from the tool bar and from any part of the
    // window that has no menu of its own.
    void show_context_menu(const QPoint &position);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    MemoryImage *memory_image() const;
    bool uploading() const;
    // Registers the row's listener with its signal's interface.
    void follow_value(DiagValueItem *item);
    void refresh_value_labels(DiagValueItem *item) const;
    void update_value(DiagValueItem *item, MemoryImage *image, bool running) const;
    void mark_validity(DiagValueItem *item);
    void update_upload_row(QTreeWidgetItem *row, const NamedMemoryPage *page) const;
    QList<QTreeWidgetItem *> value_rows() const;
    void reorder_values(const QList<QTreeWidgetItem *> &order);

    WindowDiag *m_form = nullptr;
    QComboBox *m_interface_combo = nullptr;
    // Combo entry (1, 2, ...) to its interface.
    QHash<int, VyrDiagIf *> m_interfaces;
    VyrDiagIf *m_dif = nullptr;
    DescriptionNode *m_current_service = nullptr;
    DescriptionNode *m_current_request = nullptr;
    DescriptionNode *m_current_response = nullptr;
    DescriptionNode *m_current_parameter = nullptr;
    bool m_was_uploading = false;
};
