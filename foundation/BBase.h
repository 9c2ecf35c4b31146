// Root class of every polymorphic class, and the release functions that clear their variable.
#pragma once

class CBase {
public:
    virtual ~CBase() {}
};

// Deletes through the virtual destructor and always clears the owner's variable.
template <class T>
inline void deleteIf(T*& object)
{
    if (object) {
        CBase* base = object;
        object = nullptr;
        delete base;
    }
    object = nullptr;
}
