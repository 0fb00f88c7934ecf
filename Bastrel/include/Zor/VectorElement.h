#pragma once

#include <Zor/Object.h>

#include <new>
#include <type_traits>

namespace Zor
{

// One slot of a Vector: a handle of a concrete handle class (Object, String, ...) built in place,
// so that a typed vector hands out real references of its element class.
class VectorElement
{
public:
    // How a slot builds, copies and destroys the handle class it holds.
    struct Kind
    {
        // Builds a copy of the handle at In_pSource (same class) at Out_pRaw.
        void (*copy)(void* Out_pRaw, const void* In_pSource);
        // Builds a handle of the class without data of its own at Out_pRaw (undefined or the shared default).
        void (*construct)(void* Out_pRaw);
        // Builds a handle of the class at Out_pRaw sharing In_Source's data; throws when the data does not
        // fit.
        void (*assign)(void* Out_pRaw, const Object& In_Source);
        // Destroys the handle at In_pRaw.
        void (*destroy)(void* In_pRaw);
        // The handle at In_pRaw.
        Object* (*object)(void* In_pRaw);
    };

    // The kind of a handle class T (derived from Object, with no fields of its own).
    template <class T>
    static const Kind& kindOf()
    {
        static_assert(std::is_base_of_v<Object, T>, "elements are handles");
        static_assert(sizeof(T) == sizeof(Object) && alignof(T) <= alignof(Object), "handles have no fields");
        static constexpr Kind s_Kind{
            .copy = [](void* Out_pRaw, const void* In_pSource)
            { new (Out_pRaw) T(*std::launder(static_cast<const T*>(In_pSource))); },
            .construct = [](void* Out_pRaw) { new (Out_pRaw) T(); },
            .assign =
                [](void* Out_pRaw, const Object& In_Source)
            {
                T* handle = new (Out_pRaw) T();
                try
                {
                    // The general assignment tests the data's type against T.
                    static_cast<Object&>(*handle) = In_Source;
                }
                catch (...)
                {
                    handle->~T();
                    throw;
                }
            },
            .destroy = [](void* In_pRaw) { std::launder(static_cast<T*>(In_pRaw))->~T(); },
            .object = [](void* In_pRaw) -> Object* { return std::launder(static_cast<T*>(In_pRaw)); },
        };
        return s_Kind;
    }

    // An undefined Object handle.
    VectorElement();
    // A handle of the class that suits In_Source's data (String data gives a String), sharing it.
    explicit VectorElement(const Object& In_Source);
    // A handle of the class of In_Kind sharing In_Source's data; throws when the data does not fit.
    VectorElement(const Kind& In_Kind, const Object& In_Source);
    // A copy of a handle of class T; no type test is needed.
    template <class T>
    static VectorElement copyOf(const T& In_Source)
    {
        return VectorElement(kindOf<T>(), static_cast<const void*>(static_cast<const T*>(&In_Source)));
    }
    // A handle of the class that suits In_Source's data, taking that data over without counting a
    // use; In_Source (an Object handle) is left with what a new handle of that class holds.
    static VectorElement takeFrom(Object& In_Source);
    // Copies the handle with its class.
    VectorElement(const VectorElement& In_Other);
    // Takes over the other's handle (no use count changes); the other keeps a handle without data.
    VectorElement(VectorElement&& In_Other) noexcept;
    // Copies the handle with its class.
    VectorElement& operator=(const VectorElement& In_Other);
    // Takes over the other's handle; the other keeps this slot's former handle.
    VectorElement& operator=(VectorElement&& In_Other) noexcept;
    // Destroys the handle.
    ~VectorElement();

    // The handle.
    Object& object() { return *m_pKind->object(m_Raw); }
    // The handle.
    const Object& object() const { return *m_pKind->object(const_cast<unsigned char*>(m_Raw)); }
    // The handle as a T, or null when the slot holds another class.
    template <class T>
    const T* as() const
    {
        if (m_pKind == &kindOf<T>())
            return static_cast<const T*>(&object());
        return dynamic_cast<const T*>(&object());
    }
    // Rebuilds the slot as a handle of In_Kind's class over the same data; throws when the data does not fit.
    void rebuild(const Kind& In_Kind);
    // Exchanges two slots.
    void swap(VectorElement& In_Other);

private:
    // A copy of the handle of In_Kind's class at In_pSource.
    VectorElement(const Kind& In_Kind, const void* In_pSource);

    const Kind* m_pKind;
    alignas(Object) unsigned char m_Raw[sizeof(Object)];
};

} // namespace Zor
