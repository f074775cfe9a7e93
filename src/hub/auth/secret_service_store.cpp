// The session entry in the Secret Service (GNOME Keyring, KWallet and the
// like) over the user's session bus.

#include "hub/auth/credential_store.h"
#include "hub/auth/auth_text.h"

#include <libsecret/secret.h>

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

class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(CredentialEntry entry) : m_entry(std::move(entry)) { }

    common::Result<std::optional<std::string>> read_secret() override
    {
        if (auto opened = open_store(); !opened)
            return opened.error();
        GError* raw_error = nullptr;
        std::unique_ptr<gchar, GFreeString> secret(secret_password_lookup_sync(session_schema(), nullptr, &raw_error,
            "service", m_entry.service.c_str(), "user", m_entry.user.c_str(),
            nullptr));
        GErrorPtr error(raw_error);
        if (error)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        if (!secret)
            return std::optional<std::string>();
        return std::optional<std::string>(std::string(secret.get()));
    }

    common::Result<void> write_secret(std::string_view secret) override
    {
        if (auto opened = open_store(); !opened)
            return opened.error();
        std::string secret_text(secret);
        GError* raw_error = nullptr;
        // The default collection is the one kept on disk, so the session
        // survives a log-out; the session collection would not.
        gboolean stored = secret_password_store_sync(session_schema(), SECRET_COLLECTION_DEFAULT,
            m_entry.label.c_str(), secret_text.c_str(), nullptr, &raw_error, "service",
            m_entry.service.c_str(), "user", m_entry.user.c_str(), nullptr);
        GErrorPtr error(raw_error);
        if (error || !stored)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        return {};
    }

    common::Result<void> delete_secret() override
    {
        if (auto opened = open_store(); !opened)
            return opened.error();
        GError* raw_error = nullptr;
        // FALSE without an error means there was nothing to delete.
        secret_password_clear_sync(session_schema(), nullptr, &raw_error, "service",
            m_entry.service.c_str(), "user", m_entry.user.c_str(), nullptr);
        GErrorPtr error(raw_error);
        if (error)
            return credential_error(CredentialErrorKind::operation_failed, message_of(error));
        return {};
    }

private:
    // libsecret keeps one service connection per process after the first
    // success; asking here separates "no store at all" from a failed call.
    static common::Result<void> open_store()
    {
        GError* raw_error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error);
        GErrorPtr error(raw_error);
        if (!service)
            return credential_error(
                CredentialErrorKind::entry_unavailable, std::string(text::no_credential_store) + message_of(error));
        g_object_unref(service);
        return {};
    }

    CredentialEntry m_entry;
};

} // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(CredentialEntry entry)
{
    return std::make_shared<SecretServiceStore>(std::move(entry));
}

} // namespace hub::auth
