#pragma once
// The binding of the USB bulk library (libbulkusb.so, loaded at run time
// from the program directory): its entry points resolved by name, the last
// result of a call and that result in the interface's terms.
#include <QString>
#include <QStringList>

#include <cstdint>

class VyrSignalIf;

class BulkUsbDriver
{
public:
    // status(): the last result in the interface's terms.
    enum Status { success = 0, error = 1, no_library = 2, nothing_to_read = 4, disconnected = 5 };
    // Results of the library that status() names.
    static constexpr int result_disconnected = -9;
    static constexpr int result_no_data = -11;
    static constexpr int open_flags = 32;
    static constexpr int name_size = 200;

    // Loads the library and resolves its entry points; a failure is logged
    // through the owner and leaves the binding without a library.
    explicit BulkUsbDriver(VyrSignalIf *owner);
    // Closes the device, ends the library and unloads it.
    virtual ~BulkUsbDriver();
    BulkUsbDriver(const BulkUsbDriver &) = delete;
    BulkUsbDriver &operator=(const BulkUsbDriver &) = delete;

    bool has_library() const { return m_library != nullptr; }
    // The names of the devices the library lists now.
    virtual QStringList list_devices();
    virtual int status() const;
    // Opens the device of that name, or the first one when none has it.
    virtual int open(const QString &device_name);
    virtual int close();
    virtual int set_notification_event(int event_fd);
    virtual int write(const uint8_t *data, int length);
    // One packet; length is its whole length, which may exceed size.
    virtual int read(uint8_t *buffer, int size, int *length);
    bool is_open() const { return m_handle >= 0; }
    int last_result() const { return m_last_result; }

    // A library result in the interface's terms. Every negative result
    // but the two named ones is an error, so that an unknown failure never
    // reads as success.
    static int status_of(bool has_library, int result);
    // The folder the library is loaded from (tests); empty: the program's.
    static void set_library_directory(const QString &directory);

private:
    struct Api;
    VyrSignalIf *m_owner;
    void *m_library = nullptr;
    Api *m_api = nullptr;
    int m_handle = -1;
    int m_last_result = 0;
};
