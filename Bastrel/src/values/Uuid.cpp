/*
 * Implements the identifier handle, which starts on a shared default standing for the null
 * identifier and takes data of its own for other values. Constructors that use adopt() build a
 * UuidStruct first, and a null one leaves the default in place. The setters change private data
 * and then call nullIfZero(), so a handle they turn to null gives that data up again.
 */
#include <Zor/Uuid.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Uuid::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_UUID){"Uuid", &Object::s_TypeClass,
                                                               new UuidData(UuidData::DefaultTag{}), 19};

namespace
{

ObjectData* nullData()
{
    return Uuid::s_TypeClass.getDefaultData();
}

} // namespace

Uuid::Uuid() : Object(nullData(), AdoptTag{}) {}

Uuid::Uuid(const String& In_sText) : Object(nullData(), AdoptTag{})
{
    fromString(In_sText);
}

// A null pointer or a text that does not parse leaves the null identifier, and the caller gets no
// error.
Uuid::Uuid(const char* In_pText) : Object(nullData(), AdoptTag{})
{
    UuidStruct uuid;
    unsigned int consumed = 0;
    if (In_pText != nullptr && uuid.fromString(In_pText, consumed))
        adopt(uuid);
}

// In_pBytes must point to 16 bytes with the high byte of each field first, unlike the form
// UuidData::fromBytes() takes.
Uuid::Uuid(const unsigned char* In_pBytes) : Object(nullData(), AdoptTag{})
{
    UuidStruct uuid;
    uuid.set(In_pBytes);
    adopt(uuid);
}

Uuid::Uuid(GenerateType) : Object(nullData(), AdoptTag{})
{
    adopt(UuidStruct::createUuid());
}

Uuid::Uuid(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
           uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7)
    : Object(nullData(), AdoptTag{})
{
    adopt(
        UuidStruct(In_nData1, In_nData2, In_nData3, In_b0, In_b1, In_b2, In_b3, In_b4, In_b5, In_b6, In_b7));
}

Uuid::Uuid(uint64_t In_nHi, uint64_t In_nLo) : Object(nullData(), AdoptTag{})
{
    adopt(UuidStruct(In_nHi, In_nLo));
}

Uuid& Uuid::operator=(const Uuid& In_Other)
{
    Object::operator=(In_Other);
    return *this;
}

Uuid Uuid::createUuid()
{
    return Uuid(GenerateDefault);
}

// In_nType has no effect on the result, since UuidData::generate() ignores its argument.
Uuid& Uuid::generate(GenerateType In_nType)
{
    privateData().generate(In_nType);
    nullIfZero();
    return *this;
}

void Uuid::set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
               uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7)
{
    privateData().set(In_nData1, In_nData2, In_nData3, In_b0, In_b1, In_b2, In_b3, In_b4, In_b5, In_b6,
                      In_b7);
    nullIfZero();
}

void Uuid::set(uint64_t In_nHi, uint64_t In_nLo)
{
    privateData().set(In_nHi, In_nLo);
    nullIfZero();
}

void Uuid::setBytes(const unsigned char* In_pBytes)
{
    privateData().set(In_pBytes);
    nullIfZero();
}

const TypeClass& Uuid::getType() const
{
    return s_TypeClass;
}

UuidData& Uuid::privateData()
{
    initRef();
    return *static_cast<UuidData*>(m_pData);
}

// For constructors only: a handle with data of its own would lose that pointer here without
// releasing it.
void Uuid::adopt(const UuidStruct& In_Uuid)
{
    // The handle still shares the static default here, so taking new data needs no release.
    if (!In_Uuid.isNullData())
        m_pData = new UuidData(In_Uuid);
}

void Uuid::nullIfZero()
{
    if (data().isNullData())
        clearRef();
}

} // namespace Zor
