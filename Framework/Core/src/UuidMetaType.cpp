/*
 * Lets Qt carry Uuid values: the stream operators move an id through a QDataStream as its text,
 * and the registration adds a QString conversion.
 */
#include <Zor/Vyr/UuidMetaType.h>

#include <Zor/Vyr/StringConversion.h>

#include <QString>

#include <memory>

namespace Zor
{

QDataStream& operator<<(QDataStream& out, const Zor::Uuid& id)
{
    const Zor::String text = id.toString();
    out << text.c_str();
    return out;
}

QDataStream& operator>>(QDataStream& in, Zor::Uuid& id)
{
    char* raw = nullptr;
    in >> raw;
    // The stream allocates raw with new[], hence the array form of unique_ptr; null is read as an
    // empty text.
    const std::unique_ptr<char[]> text(raw);
    id = Zor::Uuid(text ? text.get() : "");
    return in;
}

} // namespace Zor

namespace Zor::Vyr
{

void registerUuidMetaType()
{
    qRegisterMetaType<Zor::Uuid>("Uuid");
    qRegisterMetaType<Zor::Uuid*>("Uuid*");
    if (!QMetaType::hasRegisteredConverterFunction<Zor::Uuid, QString>())
        QMetaType::registerConverter<Zor::Uuid, QString>([](const Zor::Uuid& id)
                                                         { return fromZorString(id.toString()); });
}

} // namespace Zor::Vyr
