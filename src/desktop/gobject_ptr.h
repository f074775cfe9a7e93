#pragma once
// Owning handles for GLib/GObject/WebKit C objects, and signal connections
// that end with their owner. Adopt a "transfer full" return with adopt_*;
// take a new reference of a "transfer none" one with ref_*.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace desktop {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
[[nodiscard]] GObjectPtr<T> adopt_object(T* object)
{
    return GObjectPtr<T>(object);
}
template <class T>
[[nodiscard]] GObjectPtr<T> ref_object(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}
// Floating references (fresh widgets) are sunk so we own a real one.
template <class T>
[[nodiscard]] GObjectPtr<T> ref_sink_object(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const
    {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
    void operator()(GVariant* variant) const
    {
        if (variant)
            g_variant_unref(variant);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A fresh (floating) variant made ours: a callee that only reads it never
// sinks it, and it would otherwise never be freed.
[[nodiscard]] inline GVariantPtr ref_sink_variant(GVariant* variant)
{
    return GVariantPtr(variant ? g_variant_ref_sink(variant) : nullptr);
}

// A GObject signal connection that disconnects when it goes away, so a
// handler never runs after what it points to has died.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong handler_id) : m_instance(instance), m_handler_id(handler_id)
    {
        if (m_instance)
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_handler_id = other.m_handler_id;
            if (other.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
                m_instance = other.m_instance;
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
            other.m_instance = nullptr;
            other.m_handler_id = 0;
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (m_instance) {
            if (m_handler_id && g_signal_handler_is_connected(m_instance, m_handler_id))
                g_signal_handler_disconnect(m_instance, m_handler_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_handler_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_handler_id = 0;
};

} // namespace desktop
