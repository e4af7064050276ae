// Fuzz target for the update manifest reader and the version order. A manifest that reads gives
// a version that writes back and reads back equal, and a platform choice that never crashes;
// anything else must fail with a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "alvo.hpp"
#include "korvane/atualizacao/manifesto.hpp"

using namespace korvane::atualizacao;
using korvane::fuzz::exigir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string texto(korvane::fuzz::como_texto(dados, tamanho));
    static const auto atual = ler_versao("0.2.1");
    exigir(atual.has_value());

    if (auto m = ler_manifesto(texto)) {
        const auto relida = ler_versao(m->versao.texto());
        exigir(relida.has_value() && *relida == m->versao);
        exigir((m->versao < *atual) == (*atual > m->versao));
        const auto chaves = chaves_plataforma("deb");
        if (auto e = escolher_plataforma(*m, chaves)) exigir(m->plataformas.has_value() || m->geral.has_value());
        else exigir(!e.error().empty());
    } else {
        exigir(!m.error().texto.empty());
    }
    // The same text as a version.
    if (auto v = ler_versao(texto)) {
        const auto relida = ler_versao(v->texto());
        exigir(relida.has_value() && *relida == *v);
        exigir(!v->texto_debian().empty());
    }
    return 0;
}
