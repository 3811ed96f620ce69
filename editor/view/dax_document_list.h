#pragma once
// DaxDocumentList: the open documents of the editor's main window as rows of
// a list, keyed by their full file names. Picking a row selects that
// document; the up and down buttons move the current one in the window order.
// Docked in the main window it shows three tool buttons and the names; as a
// window of its own, names and line counts and a Close button. Rows keep the
// order they were added in: the list never sorts.

#include <QTreeWidget>
#include <QWidget>

class QTreeWidgetItem;

class DaxDocumentList : public QWidget
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, LinesColumn = 1, SizeColumn = 2, TypeColumn = 3 };

    explicit DaxDocumentList(QWidget *parent = nullptr, const char *name = nullptr);

    QTreeWidget *list_view() const { return m_view; }
    // The row of that path, or null.
    QTreeWidgetItem *find_item(const QString &path) const;
    // The name column's text: what follows the last "/" (the whole path when
    // it has none, or only a leading one), then " *" when modified.
    static QString name_text(const QString &path, bool modified);

public slots:
    void button_up_clicked();
    void button_down_clicked();
    void update_item_type(const QString &path, const QString &type);
    void update_item_lines(const QString &path, int lines);
    void update_item_size(const QString &path, int size);
    void update_item_modified(const QString &path, bool modified);
    void add_item(const QString &path, const QString &type, unsigned int lines, unsigned int size, bool modified);
    void clear();
    void set_active_item(const QString &path);
    void selection_changed(QTreeWidgetItem *item);
    void close_clicked();

signals:
    void item_selected(const QString &path);
    void text_up();
    void text_down();

private:
    void set_column(const QString &path, int column, const QString &text);

    QTreeWidget *m_view;
};
