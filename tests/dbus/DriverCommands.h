#pragma once

// A driver's side of the conversation with its test: lines said on standard output, and
// commands read a line at a time from standard input, in the event loop.

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

inline void Say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Runs onCommand for each whole line that arrives, and onEnd once the input has ended.
inline void ReadCommands(std::function<void()> onEnd,
                         std::function<void(const std::string &)> onCommand)
{
    auto *input =
        new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, input,
                     [input, pending, onEnd = std::move(onEnd), onCommand = std::move(onCommand)] {
                         char buffer[256];
                         const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                         if (n <= 0) {
                             input->setEnabled(false);
                             onEnd();
                             return;
                         }
                         pending->append(buffer, static_cast<std::size_t>(n));
                         for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
                             const std::string command = pending->substr(0, end);
                             pending->erase(0, end + 1);
                             onCommand(command);
                         }
                     });
}
