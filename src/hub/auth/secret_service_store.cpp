// The session entry in the Secret Service (GNOME Keyring, KWallet and the
// like) over the user's session bus.

#include "hub/auth/credential_store.h"
#include "hub/auth/auth_text.h"

#include <libsecret/secret.h>

#include <mutex>

namespace hub::auth {

namespace {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeString {
    void operator()(gchar* text) const { secret_password_free(text); }
};

const SecretSchema* session_schema()
{
    // The attributes address the one entry; the schema name keeps our items
    // apart from other applications' items with the same attribute names.
    static const SecretSchema schema = {
        "com.quillframe.app",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "user", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

std::string message_of(const GErrorPtr& error)
{
    return error && error->message ? std::string(error->message) : std::string("unknown error");
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;

class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(CredentialEntry entry) : m_entry(std::move(entry)) { }

    common::Result<std::optional<std::string>> read_secret() override
    {
        RunningCall call(*this);
        if (auto opened = open_store(call.cancellable()); !opened)
            return opened.error();
        GError* raw_error = nullptr;
        std::unique_ptr<gchar, GFreeString> secret(secret_password_lookup_sync(session_schema(), call.cancellable(),
            &raw_error, "service", m_entry.service.c_str(), "user", m_entry.user.c_str(), nullptr));
        GErrorPtr error(raw_error);
        if (error)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        if (!secret)
            return std::optional<std::string>();
        return std::optional<std::string>(std::string(secret.get()));
    }

    common::Result<void> write_secret(std::string_view secret) override
    {
        RunningCall call(*this);
        if (auto opened = open_store(call.cancellable()); !opened)
            return opened.error();
        std::string secret_text(secret);
        GError* raw_error = nullptr;
        // The default collection is the one kept on disk, so the session
        // survives a log-out; the session collection would not.
        gboolean stored = secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT,
            m_entry.label.c_str(), secret_text.c_str(), call.cancellable(), &raw_error, "service",
            m_entry.service.c_str(), "user", m_entry.user.c_str(), nullptr);
        GErrorPtr error(raw_error);
        if (error || !stored)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        return {};
    }

    common::Result<void> delete_secret() override
    {
        RunningCall call(*this);
        if (auto opened = open_store(call.cancellable()); !opened)
            return opened.error();
        GError* raw_error = nullptr;
        // FALSE without an error means there was nothing to delete.
        secret_password_clear_sync(session_schema(), call.cancellable(), &raw_error, "service",
            m_entry.service.c_str(), "user", m_entry.user.c_str(), nullptr);
        GErrorPtr error(raw_error);
        if (error)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        return {};
    }

    void cancel_running_call() override
    {
        std::scoped_lock lock(m_running_mutex);
        if (m_running)
            g_cancellable_cancel(m_running.get());
    }

private:
    // The cancellable of the call in progress, so that a caller that gave up
    // can end it (a keyring waiting for the user to unlock it, for example).
    class RunningCall {
    public:
        explicit RunningCall(SecretServiceStore& store) : m_store(store), m_cancellable(g_cancellable_new())
        {
            std::scoped_lock lock(m_store.m_running_mutex);
            m_store.m_running.reset(G_CANCELLABLE(g_object_ref(m_cancellable.get())));
        }
        ~RunningCall()
        {
            std::scoped_lock lock(m_store.m_running_mutex);
            if (m_store.m_running.get() == m_cancellable.get())
                m_store.m_running.reset();
        }
        RunningCall(const RunningCall&) = delete;
        RunningCall& operator=(const RunningCall&) = delete;
        [[nodiscard]] GCancellable* cancellable() const { return m_cancellable.get(); }

    private:
        SecretServiceStore& m_store;
        CancellablePtr m_cancellable;
    };

    // libsecret keeps one service connection per process after the first
    // success; asking here separates "no store at all" from a failed call.
    static common::Result<void> open_store(GCancellable* cancellable)
    {
        GError* raw_error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &raw_error);
        GErrorPtr error(raw_error);
        if (!service)
            return credential_error(
                CredentialErrorKind::entry_unavailable, std::string(text::no_credential_store) + message_of(error));
        g_object_unref(service);
        return {};
    }

    CredentialEntry m_entry;
    std::mutex m_running_mutex;
    CancellablePtr m_running;
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(CredentialEntry entry)
{
    return std::make_shared<SecretServiceStore>(std::move(entry));
}

} // namespace hub::auth
