#pragma once
// A message sink of the description readers that keeps every message,
// formatted, in the list of its level.
#include "core/description_log_sink.h"
#include "settings/text_util.h"

#include <cstdarg>
#include <string>
#include <vector>

class RecordingSink : public DescriptionLogSink
{
public:
    void debug(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(debugs, format, arguments);
        va_end(arguments);
    }
    void info(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(infos, format, arguments);
        va_end(arguments);
    }
    void warning(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(warnings, format, arguments);
        va_end(arguments);
    }
    void error(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(errors, format, arguments);
        va_end(arguments);
    }
    // The info messages other than the line end after each layer.
    std::vector<std::string> infos_but_line_ends() const
    {
        std::vector<std::string> kept;
        for (const std::string &text : infos)
            if (text != "\n")
                kept.push_back(text);
        return kept;
    }
    std::vector<std::string> debugs, infos, warnings, errors;

private:
    static void record(std::vector<std::string> &into, const char *format, va_list arguments)
    {
        into.push_back(string_vprintf(format, arguments));
    }
};
