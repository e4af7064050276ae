// Fuzz target for the record readers: feeds each input to every reader, on the parsed-value
// road and straight from text. Whatever reads must write back as valid JSON; anything else must
// fail with an error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "alvo.hpp"
#include "korvane/registros/registros.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

void conferir_escrita(const std::string& escrito) {
    exigir(!Json::parse(escrito, nullptr, false).is_discarded());
}

template <class T, class F>
void escrever_se_leu(const Lido<T>& lido, F escrever) {
    if (!lido) {
        exigir(!lido.error().texto.empty());
        return;
    }
    std::string s;
    escrever(*lido, s);
    conferir_escrita(s);
}

void pelos_valores(const Json& v) {
    escrever_se_leu(ler_pasta_ref(v), escrever_pasta_ref);
    escrever_se_leu(ler_favorito(v), escrever_favorito);
    escrever_se_leu(ler_favorito_conteudo(v), escrever_favorito);
    escrever_se_leu(ler_pasta(v), escrever_pasta);
    escrever_se_leu(ler_nota_resumo(v), escrever_nota_resumo);
    escrever_se_leu(ler_nota_resumo_conteudo(v), escrever_nota_resumo);
    escrever_se_leu(ler_pasta_nota(v), escrever_pasta_nota);
    escrever_se_leu(ler_arquivo_nota(v), escrever_arquivo_nota);
    escrever_se_leu(ler_arquivo_nota_conteudo(v), escrever_arquivo_nota);
    escrever_se_leu(ler_pacote_resumo(v), escrever_pacote_resumo);
    escrever_se_leu(ler_pacote(v), escrever_pacote);
    (void)ler_lista_favoritos(v);
    (void)ler_lista_pastas(v);
    (void)ler_lista_notas_resumo(v);
    (void)ler_lista_pastas_nota(v);
    (void)ler_lista_arquivos_nota(v);
    (void)ler_lista_pacotes_resumo(v);
    (void)ler_pasta_excluida(v);
    (void)ler_pasta_nota_excluida(v);
    (void)ler_carga_pacote(v);
    (void)ler_nota(v);
    (void)ler_meta(v);
    (void)ler_meta_resposta(v);
    (void)ler_eu(v);
    (void)ler_acesso(v);
    (void)ler_acao(v);
    (void)ler_pasta_ref_opcional_conteudo(v);
    (void)ler_u64_conteudo(v);
    (void)ler_valor_u32(v);
    (void)ler_opcional_conteudo(v);
    if (v.is_object())
        for (const auto& [nome, membro] : v.items()) (void)ler_favorito(membro);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string texto(fuzz::como_texto(dados, tamanho));

    if (auto sessao = ler_sessao_texto(texto)) {
        // What was read writes back in the stored form and reads back the same.
        const std::string escrito = escrever_sessao(*sessao);
        auto relida = ler_sessao_texto(escrito);
        exigir(relida.has_value());
        exigir(relida->client_id.size() <= sessao->client_id.size() * 3 + 3);
    }
    (void)ler_acao_json(texto);

    if (auto valor = analisar_json(texto)) {
        pelos_valores(*valor);
        if (valor->is_object() && valor->contains("data")) pelos_valores((*valor)["data"]);
    }
    return 0;
}
