// The credential store on the Secret Service, through libsecret's synchronous calls.
//
// What the threading rests on:
//  - Each libsecret *_sync call makes its own GMainContext, pushes it as the calling thread's
//    default and iterates it until the D-Bus reply (or the end of a prompt) arrives, so a call
//    needs no GLib main loop of ours and may be made from any thread.
//  - The GDBusConnection underneath is thread-safe.
//  - The SecretService object that the password calls share (one per process, made on first use)
//    also caches the open session and the collections. libsecret does not promise that this cache
//    is safe against concurrent use, so every call here takes one process-wide mutex. The calls
//    are short; only an unlock prompt keeps it held while the person answers, and any other
//    store call would have to wait for that prompt anyway.
//  - The GTK main thread must not call in: the calls block.
//
// Secrets pass through libsecret as SecretValue, whose buffer is non-pageable memory that is
// wiped when freed; the value is written from the caller's own bytes, without a copy of ours.
#include "korvane/app/cofre_secret.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korvane::app {
namespace {

constexpr const char* atributo_servico = "service";
constexpr const char* atributo_entrada = "account";

const SecretSchema& esquema() {
    static const SecretSchema s = {
        "com.korvaneapp.desktop.Cofre",
        SECRET_SCHEMA_NONE,
        {
            {atributo_servico, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {atributo_entrada, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return s;
}

std::mutex& trava_libsecret() {
    static std::mutex m;
    return m;
}

struct LiberaErro {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErroG = std::unique_ptr<GError, LiberaErro>;

struct LiberaTabela {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Tabela = std::unique_ptr<GHashTable, LiberaTabela>;

struct LiberaValor {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Valor = std::unique_ptr<SecretValue, LiberaValor>;

// The table below hands the service name to C as a NUL-terminated text.
static_assert(CofreSecret::servico.data()[CofreSecret::servico.size()] == '\0');

// The attributes of one entry. The table borrows the texts: `nome` must outlive it.
Tabela atributos(const std::string& nome) {
    Tabela t{g_hash_table_new(g_str_hash, g_str_equal)};
    g_hash_table_insert(t.get(), const_cast<char*>(atributo_servico),
                        const_cast<char*>(CofreSecret::servico.data()));
    g_hash_table_insert(t.get(), const_cast<char*>(atributo_entrada), const_cast<char*>(nome.c_str()));
    return t;
}

// Entry names travel as D-Bus strings: valid UTF-8, no NUL (a NUL would also cut the name and
// land on another entry).
std::expected<std::string, Cofre::Erro> nome_valido(std::string_view entrada) {
    if (entrada.empty() || !g_utf8_validate_len(entrada.data(), entrada.size(), nullptr)) {
        return std::unexpected(Cofre::Erro{Cofre::Falha::abrir, "nome de entrada inválido"});
    }
    return std::string(entrada);
}

std::string descricao(const GError* e) {
    return e != nullptr && e->message != nullptr ? std::string(e->message) : std::string("erro desconhecido");
}

// Whether a failed write or delete failed before reaching the collection (no bus, no service,
// the service went away, a locked collection that was not unlocked, no default collection) rather
// than being refused by the service.
bool falhou_ao_abrir(const GError* e) {
    if (e == nullptr) return true;
    if (e->domain == SECRET_ERROR) {
        return e->code == SECRET_ERROR_IS_LOCKED || e->code == SECRET_ERROR_NO_SUCH_OBJECT;
    }
    if (e->domain == G_IO_ERROR) {
        // Errors of the bus connection itself, a cancelled prompt; a remote error that GIO does
        // not know comes as G_IO_ERROR_DBUS_ERROR and is the service's own answer.
        return e->code != G_IO_ERROR_DBUS_ERROR;
    }
    if (e->domain == G_SPAWN_ERROR) return true;  // the bus could not be started
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
            case G_DBUS_ERROR_NO_MEMORY:
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_IO_ERROR:
            case G_DBUS_ERROR_BAD_ADDRESS:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_NO_NETWORK:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_AUTH_FAILED:
            case G_DBUS_ERROR_UNKNOWN_METHOD:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
            case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return true;
            default:
                return false;
        }
    }
    return false;
}

Cofre::Erro erro_de_escrita(const GError* e) {
    return Cofre::Erro{falhou_ao_abrir(e) ? Cofre::Falha::abrir : Cofre::Falha::gravar, descricao(e)};
}

// When a locked collection could not be unlocked (no prompter, prompt dismissed), libsecret's
// lookup and clear act as if the entry did not exist. Whether it does exist, locked, is asked
// without unlocking (no prompt, no secret loaded). Call with the libsecret lock held.
std::expected<void, Cofre::Erro> exige_destrancada(GHashTable* attrs) {
    GError* bruto = nullptr;
    GList* itens = secret_service_search_sync(nullptr, &esquema(), attrs, SECRET_SEARCH_ALL, nullptr, &bruto);
    ErroG erro{bruto};
    bool trancada = false;
    for (GList* i = itens; i != nullptr; i = i->next) {
        trancada = trancada || secret_item_get_locked(SECRET_ITEM(i->data));
    }
    g_list_free_full(itens, g_object_unref);
    if (erro) return std::unexpected(Cofre::Erro{Cofre::Falha::abrir, descricao(erro.get())});
    if (trancada) return std::unexpected(Cofre::Erro{Cofre::Falha::abrir, "a coleção do chaveiro está trancada"});
    return {};
}

}  // namespace

std::expected<std::optional<std::string>, Cofre::Erro> CofreSecret::ler(std::string_view entrada) {
    auto nome = nome_valido(entrada);
    if (!nome) return std::unexpected(std::move(nome.error()));
    Tabela attrs = atributos(*nome);

    std::lock_guard trava(trava_libsecret());
    GError* bruto = nullptr;
    Valor valor{secret_password_lookupv_binary_sync(&esquema(), attrs.get(), nullptr, &bruto)};
    ErroG erro{bruto};
    if (erro) return std::unexpected(Erro{Falha::abrir, descricao(erro.get())});
    if (!valor) {
        if (auto aberta = exige_destrancada(attrs.get()); !aberta) return std::unexpected(std::move(aberta.error()));
        return std::optional<std::string>{};
    }
    gsize tamanho = 0;
    const gchar* dados = secret_value_get(valor.get(), &tamanho);
    return std::optional<std::string>{std::string(dados, tamanho)};
}

std::expected<void, Cofre::Erro> CofreSecret::gravar(std::string_view entrada, std::string_view valor) {
    auto nome = nome_valido(entrada);
    if (!nome) return std::unexpected(std::move(nome.error()));
    Tabela attrs = atributos(*nome);
    const std::string rotulo = "Korvane Pluma (" + *nome + ")";
    // libsecret copies the bytes into its own wiped memory; with the length, any byte is kept.
    // (An empty view may carry no pointer at all: libsecret wants one.)
    Valor segredo{
        secret_value_new(valor.empty() ? "" : valor.data(), static_cast<gssize>(valor.size()), "text/plain")};

    std::lock_guard trava(trava_libsecret());
    GError* bruto = nullptr;
    // Replaces the item with the same attributes, if there is one.
    const gboolean ok = secret_password_storev_binary_sync(&esquema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                           rotulo.c_str(), segredo.get(), nullptr, &bruto);
    ErroG erro{bruto};
    if (erro || !ok) return std::unexpected(erro_de_escrita(erro.get()));
    return {};
}

std::expected<void, Cofre::Erro> CofreSecret::apagar(std::string_view entrada) {
    auto nome = nome_valido(entrada);
    if (!nome) return std::unexpected(std::move(nome.error()));
    Tabela attrs = atributos(*nome);

    std::lock_guard trava(trava_libsecret());
    GError* bruto = nullptr;
    const gboolean apagou = secret_password_clearv_sync(&esquema(), attrs.get(), nullptr, &bruto);
    ErroG erro{bruto};
    if (erro) return std::unexpected(erro_de_escrita(erro.get()));
    // Nothing deleted: either there was nothing (success) or it is locked.
    if (!apagou) return exige_destrancada(attrs.get());
    return {};
}

}  // namespace korvane::app
