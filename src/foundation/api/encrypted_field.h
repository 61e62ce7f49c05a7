// A form whose one sensitive field goes out encrypted, as the service reads it.
#pragma once

#include "foundation/quil_encrypt.h"
#include "foundation/request.h"

inline Form withEncryptedField(Form form, QLatin1String name)
{
    for (auto &[field, value] : form) {
        if (field == name)
            value = QuilEncrypt::encode(value.toString());
    }
    return form;
}
