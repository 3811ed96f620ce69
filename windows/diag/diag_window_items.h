#pragma once
// The rows of the diagnostics window's lists and the listener through which
// a value row follows its signal. Rows keep plain pointers to nodes of the
// description model, which the bound interface owns.
#include "core/signal_record.h"
#include "core/vyr_signal_listener.h"

#include <QTableWidgetItem>
#include <QTreeWidgetItem>

#include <memory>
#include <mutex>

class DescriptionNode;

// A row of the services tree: a service, its request or one of its responses.
class DiagServiceItem : public QTreeWidgetItem
{
public:
    enum ResponseKind { positive_response = 1, negative_response = 2 };

    DiagServiceItem(QTreeWidgetItem *parent, DescriptionNode *service, DescriptionNode *request,
                    DescriptionNode *response);

    DescriptionNode *service() const { return m_service; }
    DescriptionNode *request() const { return m_request; }
    DescriptionNode *response() const { return m_response; }
    // The structure the parameter table shows: the request, else the response.
    DescriptionNode *structure() const { return m_request ? m_request : m_response; }

    // Requests first, then positive, then negative responses, in either
    // sort direction.
    bool operator<(const QTreeWidgetItem &other) const override;
    QString sort_key(int column, Qt::SortOrder order) const;

private:
    DescriptionNode *m_service;
    DescriptionNode *m_request;
    DescriptionNode *m_response;
};

// A row of the measurement objects.
class DiagEntityItem : public QTreeWidgetItem
{
public:
    DiagEntityItem(QTreeWidgetItem *parent, DescriptionNode *object);
    DescriptionNode *object() const { return m_object; }

private:
    DescriptionNode *m_object;
};

// Column 0 of the parameter table: the parameter's name.
class DiagParameterItem : public QTableWidgetItem
{
public:
    explicit DiagParameterItem(DescriptionNode *parameter);
    DescriptionNode *parameter() const { return m_parameter; }

private:
    DescriptionNode *m_parameter;
};

// Keeps the last value of a value row's signal. The interface's thread
// stores each value while the window's tick reads it: the record is copied
// under a lock so that the tick never sees half of an update.
class DiagValueListener : public VyrSignalListener
{
public:
    explicit DiagValueListener(SignalRecord *signal) : m_signal(signal) {}
    ~DiagValueListener() override { detach(); }

    void value_changed(const SignalValue &value) override;
    SignalRecord *signal() const { return m_signal; }
    // The last value (zero at first); changed tells whether it changed since
    // the last take, which clears the mark.
    SignalValue take_value(bool *changed);

private:
    std::mutex m_mutex;
    SignalValue m_value;
    bool m_changed = true;
    SignalRecord *m_signal;
};

// A row of the values list: one signal that maps ECU memory.
class DiagValueItem : public QTreeWidgetItem
{
public:
    DiagValueItem(QTreeWidget *list, SignalRecord *signal);
    ~DiagValueItem() override;

    SignalRecord *signal() const { return m_signal; }
    DiagValueListener *listener() const { return m_listener.get(); }
    bool valid() const { return m_valid; }
    void set_valid(bool valid) { m_valid = valid; }

private:
    SignalRecord *m_signal;
    std::unique_ptr<DiagValueListener> m_listener;
    bool m_valid = true;
};
