#include "core/SecretService.h"

#include <condition_variable>
#include <cstdlib>
#include <libsecret/secret.h>
#include <mutex>
#include <set>
#include <sodium.h>
#include <string>
#include <thread>

namespace ovrano {

namespace {

constexpr const char* kKeyIdAttribute = "key-id";
constexpr const char* kItemLabel = "OvranoDemo user key";
constexpr const char* kContentType = "application/octet-stream";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<SecretSchema, SchemaUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Buses that let a session's wait pass; the process asks them no more.
std::mutex g_silentMutex;
std::set<std::string> g_silentBuses;

bool IsSilent(const std::string& address) {
    const std::lock_guard lock(g_silentMutex);
    return g_silentBuses.contains(address);
}

void MarkSilent(const std::string& address) {
    const std::lock_guard lock(g_silentMutex);
    g_silentBuses.insert(address);
}

// libsecret registers its types on first use, and two threads that first use it at once can both
// register one (GLib then refuses the second and the schema's attribute is lost): register them once,
// before any thread makes a schema or a proxy.
void RegisterSecretTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const GType type :
             {SECRET_TYPE_SCHEMA_ATTRIBUTE_TYPE, SECRET_TYPE_SCHEMA_FLAGS, SECRET_TYPE_SCHEMA_TYPE,
              secret_schema_get_type(), secret_schema_attribute_get_type(), secret_search_flags_get_type(),
              secret_item_create_flags_get_type(), secret_item_flags_get_type(),
              secret_service_flags_get_type(), secret_collection_flags_get_type(),
              secret_collection_create_flags_get_type(), secret_error_get_type(), SECRET_TYPE_SERVICE,
              SECRET_TYPE_COLLECTION, SECRET_TYPE_ITEM, SECRET_TYPE_VALUE}) {
            g_type_ensure(type);
        }
    });
}

SchemaPtr UserKeySchema() {
    RegisterSecretTypes();
    return SchemaPtr(secret_schema_new(kUserKeySchema, SECRET_SCHEMA_NONE, kKeyIdAttribute,
                                       SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

// A hash of the key that names its item; it tells nothing about the key.
std::string KeyId(const UserKey& key) {
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, key.bytes.data(), key.bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

TablePtr Attributes(const std::string* keyId) {
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    if (keyId != nullptr) {
        g_hash_table_insert(table.get(), g_strdup(kKeyIdAttribute), g_strdup(keyId->c_str()));
    }
    return table;
}

// Cancels a session's calls once its wait has passed; the watching thread ends with the object.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds wait)
        : m_thread([this, cancellable, until = std::chrono::steady_clock::now() + wait] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_until(lock, until, [this] { return m_over; })) {
                  m_passed = true;
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~Deadline() {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool Passed() {
        const std::lock_guard lock(m_mutex);
        return m_passed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_over = false;
    bool m_passed = false;
    std::thread m_thread; // last: it uses the members above
};

} // namespace

UserKey::~UserKey() {
    sodium_memzero(bytes.data(), bytes.size());
}

bool UserKey::operator==(const UserKey& other) const {
    return sodium_memcmp(bytes.data(), other.bytes.data(), bytes.size()) == 0;
}

std::string SessionBusAddress(FileSystem& fileSystem) {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address) {
        return address;
    }
    // Where systemd's user session puts the bus; GLib would look there too, then try to launch one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return {};
    }
    const std::string socket = std::string(runtime) + "/bus";
    const FileFacts facts = fileSystem.Stat(socket);
    if (facts.status != FsStatus::kOk || facts.folder) {
        return {};
    }
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

// Runs what libsecret and GDBus leave for a main loop (replies, the release of subscriptions, which
// hold the bus connection) in a context of the session's own, drained when the session ends, so that
// nothing waits for a main loop that a command-line run never turns.
class OwnContext {
public:
    OwnContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~OwnContext() {
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;

private:
    GMainContext* m_context;
};

struct SecretServiceSession::Connection {
    OwnContext m_context; // first: the objects below are made and released in it
    std::string m_address;
    ObjectPtr<GCancellable> m_cancellable{g_cancellable_new()};
    Deadline m_deadline;
    ObjectPtr<GDBusConnection> m_bus;
    ObjectPtr<SecretService> m_service;
    SecretServiceState m_state = SecretServiceState::kAbsent;
    SchemaPtr m_schema = UserKeySchema();

    Connection(std::string busAddress, std::chrono::milliseconds wait)
        : m_address(std::move(busAddress)), m_deadline(m_cancellable.get(), wait) {}

    ~Connection() {
        if (m_deadline.Passed()) {
            MarkSilent(m_address);
        }
    }

    void Open() {
        GError* error = nullptr;
        // The process's connection to the session bus, which libsecret shares; kept from ending the
        // process should the bus go away.
        m_bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, m_cancellable.get(), &error));
        ErrorPtr owned(error);
        if (!m_bus) {
            return;
        }
        g_dbus_connection_set_exit_on_close(m_bus.get(), FALSE);
        error = nullptr;
        m_service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                 m_cancellable.get(), &error));
        owned.reset(error);
        if (!m_service) {
            return;
        }
        ObjectPtr<SecretCollection> collection(DefaultCollection());
        if (!m_service) {
            return;
        }
        m_state = collection && !secret_collection_get_locked(collection.get()) ? SecretServiceState::kOpen
                                                                                : SecretServiceState::kLocked;
    }

    // The default keyring; null where there is none (or the call failed, which drops the service).
    SecretCollection* DefaultCollection() {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            m_service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, m_cancellable.get(), &error);
        if (error != nullptr) {
            g_error_free(error);
            m_service.reset();
            m_state = SecretServiceState::kAbsent;
        }
        return collection;
    }

    // Our items, with their secrets where their keyring is unlocked; the one of keyId alone when given.
    ItemListPtr Search(const std::string* keyId) {
        if (!m_service) {
            return nullptr;
        }
        const TablePtr attributes = Attributes(keyId);
        GError* error = nullptr;
        ItemListPtr items(secret_service_search_sync(
            m_service.get(), m_schema.get(), attributes.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
            m_cancellable.get(), &error));
        ErrorPtr owned(error);
        return error != nullptr ? nullptr : std::move(items);
    }

    std::vector<UserKey> KeysIn(GList* items) {
        std::vector<UserKey> keys;
        for (GList* entry = items; entry != nullptr; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            if (secret_item_get_locked(item)) {
                continue;
            }
            const ValuePtr value(secret_item_get_secret(item));
            gsize length = 0;
            const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
            if (bytes == nullptr || length != kUserKeySize) {
                continue;
            }
            UserKey key;
            std::copy(bytes, bytes + length, key.bytes.begin());
            keys.push_back(key);
        }
        return keys;
    }
};

SecretServiceSession::SecretServiceSession(FileSystem& fileSystem, std::chrono::milliseconds wait) {
    std::string address = SessionBusAddress(fileSystem);
    if (address.empty() || IsSilent(address)) {
        return;
    }
    m_connection = std::make_unique<Connection>(std::move(address), wait);
    m_connection->Open();
}

SecretServiceSession::~SecretServiceSession() = default;

SecretServiceState SecretServiceSession::State() const {
    return m_connection ? m_connection->m_state : SecretServiceState::kAbsent;
}

std::vector<UserKey> SecretServiceSession::Keys() {
    if (State() == SecretServiceState::kAbsent) {
        return {};
    }
    const ItemListPtr items = m_connection->Search(nullptr);
    return m_connection->KeysIn(items.get());
}

bool SecretServiceSession::Store(const UserKey& key) {
    if (State() != SecretServiceState::kOpen) {
        return false;
    }
    Connection& connection = *m_connection;
    const ObjectPtr<SecretCollection> collection(connection.DefaultCollection());
    if (!collection || secret_collection_get_locked(collection.get())) {
        return false;
    }
    const std::string keyId = KeyId(key);
    const TablePtr attributes = Attributes(&keyId);
    const ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(key.bytes.data()),
                                          static_cast<gssize>(key.bytes.size()), kContentType));
    GError* error = nullptr;
    const ObjectPtr<SecretItem> item(secret_item_create_sync(
        collection.get(), connection.m_schema.get(), attributes.get(), kItemLabel, value.get(),
        SECRET_ITEM_CREATE_REPLACE, connection.m_cancellable.get(), &error));
    const ErrorPtr owned(error);
    if (!item) {
        return false;
    }
    // Read back through a search of its own, as any later run reads it.
    const ItemListPtr found = connection.Search(&keyId);
    for (const UserKey& stored : connection.KeysIn(found.get())) {
        if (stored == key) {
            return true;
        }
    }
    return false;
}

} // namespace ovrano
