// The desktop ports on GTK and GIO: events to the page, the clipboard, the default opener for
// addresses and files, and the private cache folder.
#include "portas_gtk.hpp"

#include <cerrno>
#include <memory>

namespace korvane::desktop {
namespace {

std::expected<void, std::string> lancar_uri(const std::string& uri) {
    GError* erro = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &erro)) return {};
    std::string texto = erro ? erro->message : "não consegui abrir";
    if (erro) g_error_free(erro);
    return std::unexpected(texto);
}

}  // namespace

void EventosGtk::emitir(std::string_view evento, std::string payload_json) {
    laco_.no_thread_principal(
        [entregar = entregar_, nome = std::string(evento), payload = std::move(payload_json)]() mutable {
            entregar(std::move(nome), std::move(payload));
        });
}

void AreaTransferenciaGtk::ler(AoLer pronto) {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* texto, gpointer dados) {
            const std::unique_ptr<AoLer> pronto(static_cast<AoLer*>(dados));
            try {
                (*pronto)(texto ? std::optional<std::string>(texto) : std::nullopt);
            } catch (...) {
                // Whoever asked has its own answer for a failure: no text.
            }
        },
        new AoLer(std::move(pronto)));
}

std::expected<void, std::string> AreaTransferenciaGtk::escrever(std::string_view texto) {
    if (!g_utf8_validate(texto.data(), gssize(texto.size()), nullptr))
        return std::unexpected("o texto não é UTF-8 válido");
    GtkClipboard* area = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(area, texto.data(), gint(texto.size()));
    gtk_clipboard_store(area);
    return {};
}

std::expected<void, std::string> AbridorGio::abrir_endereco(std::string_view endereco) {
    return lancar_uri(std::string(endereco));
}

std::expected<void, std::string> AbridorGio::abrir_arquivo(const std::filesystem::path& caminho) {
    GFile* arquivo = g_file_new_for_path(caminho.c_str());
    gchar* uri = g_file_get_uri(arquivo);
    g_object_unref(arquivo);
    auto resultado = lancar_uri(uri);
    g_free(uri);
    return resultado;
}

// $XDG_CACHE_HOME (or ~/.cache) and the program's own folder, private to the user.
std::expected<std::filesystem::path, std::string> CaminhosGlib::pasta_cache() {
    std::filesystem::path pasta = std::filesystem::path(g_get_user_cache_dir()) / "korvane-pluma";
    if (g_mkdir_with_parents(pasta.c_str(), 0700) != 0) return std::unexpected(g_strerror(errno));
    return pasta;
}

// $XDG_RUNTIME_DIR (GLib falls back to the cache folder without one).
std::expected<std::filesystem::path, std::string> CaminhosGlib::pasta_execucao() {
    return std::filesystem::path(g_get_user_runtime_dir());
}

}  // namespace korvane::desktop
