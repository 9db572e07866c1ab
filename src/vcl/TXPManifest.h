#pragma once

#include <QObject>

// Marks that the executable carries the visual-styles manifest (a Windows resource);
// on other platforms it has nothing to do.
class TXPManifest : public QObject
{
    Q_OBJECT
public:
    explicit TXPManifest(QObject *parent = nullptr) : QObject(parent) {}
};
