#pragma once
// The settings files a program passed over because another user could have
// written them (settings_file_trusted() refused them), kept for its message
// window: a program reads some of them before its window exists, and reads
// others (the registry's hives) many times.
#include <QString>

#include <functional>

// Keeps `reason` (a text that names the file) once. Any thread.
void note_passed_over_settings_file(const QString &reason);

// Hands each reason kept so far, and then each new one, to `receiver`, on
// the thread that notes it; an empty receiver ends that. The receiver is
// called under a lock that the setting of another one waits for, so that a
// window that sets none in its destructor hears nothing afterwards.
void set_passed_over_receiver(std::function<void(const QString &reason)> receiver);
