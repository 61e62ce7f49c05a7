// The numbering regions from libphonenumber, loaded by the phone entry when its list first shows.
#include "foundation/phone_regions_plugin.h"

#include <QObject>

#include <phonenumbers/phonenumberutil.h>

#include <set>

class PhoneRegions final : public QObject, public PhoneRegionsSource {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PhoneRegionsSource_iid)
    Q_INTERFACES(PhoneRegionsSource)
public:
    QList<Region> regions() const override
    {
        using i18n::phonenumbers::PhoneNumberUtil;
        const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
        // The set keeps the region codes sorted and free of repeats, so the list comes out in code
        // order, not by country name or calling code.
        std::set<std::string> codes;
        util->GetSupportedRegions(&codes);
        QList<Region> list;
        list.reserve(qsizetype(codes.size()));
        // Regions that share a calling code stay separate entries: US and CA both give 1.
        for (const std::string &r : codes)
            list.append({ QString::fromStdString(r), util->GetCountryCodeForRegion(r) });
        return list;
    }
};

#include "phone_regions.moc"
