// The window's own commands: `abrir` (an address in the default browser, only http and https,
// handed over as it was checked), `copiar` (a text to the clipboard) and `esconder`. All three
// are quick: they run on the calling thread and never wait.
#include "korvane/app/comandos/janela.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <korvane/servico/titulo.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

Resultado cmd_abrir(Contexto& ctx, const Invocacao& inv, std::stop_token) {
    auto url = Argumentos("abrir", inv.argumentos).texto("url");
    if (!url) return std::unexpected(std::move(url.error()));
    if (!validar_url_site(*url)) return std::unexpected(std::string(TEXTO_ENDERECO_RECUSADO));
    // The opener gets the text that was checked: the address parser drops spaces and control
    // characters at both ends and every tab and line break inside, and an opener that kept them
    // could read another address than the one accepted. Nothing else changes (case included).
    std::string_view aparada = *url;
    while (!aparada.empty() && static_cast<unsigned char>(aparada.front()) <= 0x20) aparada.remove_prefix(1);
    while (!aparada.empty() && static_cast<unsigned char>(aparada.back()) <= 0x20) aparada.remove_suffix(1);
    std::string conferida;
    for (const char c : aparada)
        if (c != '\t' && c != '\n' && c != '\r') conferida.push_back(c);
    auto aberto = ctx.portas.abridor.abrir_endereco(conferida);
    if (!aberto) return std::unexpected(std::move(aberto.error()));
    return std::string("null");
}

Resultado cmd_copiar(Contexto& ctx, const Invocacao& inv, std::stop_token) {
    auto texto = Argumentos("copiar", inv.argumentos).texto("texto");
    if (!texto) return std::unexpected(std::move(texto.error()));
    auto copiado = ctx.portas.area_transferencia.escrever(*texto);
    if (!copiado) return std::unexpected(std::move(copiado.error()));
    return std::string("null");
}

Resultado cmd_esconder(Contexto& ctx, const Invocacao&, std::stop_token) {
    ctx.portas.janela.esconder();
    return std::string("null");
}

}  // namespace korvane::app
