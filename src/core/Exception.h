#pragma once

#include <QString>

#include <exception>

// A failure inside a handler. The handler boundary shows its message in the error box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &Message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A text that is not a number of the expected form.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};
