// The file view of a message as a widget, 500 design units wide.
#pragma once

#include "chat/media/file_content.h"
#include "chat/media/media_content_widget.h"

class MessageFileWidget : public MediaContentWidget {
    Q_OBJECT
public:
    explicit MessageFileWidget(QVariantMap message, bool own = false, QWidget *parent = nullptr)
        : MediaContentWidget(std::make_shared<FileContent>(), std::move(message), own, 250, parent)
    {
    }
};
