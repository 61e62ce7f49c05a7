// Lets a page close all its open swipe rows at once; rows bind and unbind themselves.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class SlideController;

class SlidableBoxController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void bind(SlideController *controller);
    void unbind(SlideController *controller);
    // Every bound row that is at least partly open and not already closing starts closing, in
    // the order of binding.
    void close();

    QList<SlideController *> bound() const;

private:
    QList<QPointer<SlideController>> m_controllers;
};
