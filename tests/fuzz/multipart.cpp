// Fuzz target for the upload body: the pieces of each input (cut at NUL bytes) become a file
// name, two text fields and the file's bytes; the body the writer makes must read back, with
// the service double's multipart reader, into the same fields and the same bytes, under a file
// name that holds no quote, slash, backslash or control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alvo.hpp"
#include "duplo_texto.hpp"
#include "korvane/servico/multipart.hpp"

using namespace korvane;
using fuzz::exigir;

namespace {

// What a name parameter cannot carry as it is.
bool quebra_parametro(unsigned char c) { return c == '"' || c == '\r' || c == '\n'; }

// What a file name loses on its way into the filename parameter.
bool fora_do_nome(std::string_view nome, std::size_t i) {
    const auto c = static_cast<unsigned char>(nome[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '/' || c == '\\') return true;
    const bool c1 = c == 0xC2 && i + 1 < nome.size() && static_cast<unsigned char>(nome[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(nome[i + 1]) <= 0x9F;
    return c1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const auto p = fuzz::partes(fuzz::como_texto(dados, tamanho), 6);
    const std::string_view nome_arquivo = p[0];
    const std::vector<CampoTexto> campos = {{std::string(p[1]), std::string(p[2])},
                                            {std::string(p[3]), std::string(p[4])}};
    const std::string_view bytes = p[5];

    const CorpoMultipart escrito = montar_multipart(nome_arquivo, bytes, campos);
    const auto lido = teste::ler_multipart(escrito.content_type, escrito.corpo);
    exigir(lido.has_value());
    exigir(lido->size() == campos.size() + 1);

    for (std::size_t i = 0; i < campos.size(); ++i) {
        const teste::ParteMultipart& parte = (*lido)[i];
        exigir(parte.conteudo == campos[i].valor);
        exigir(!parte.arquivo.has_value());
        bool limpo = true;
        for (const char c : campos[i].nome) limpo = limpo && !quebra_parametro(static_cast<unsigned char>(c));
        if (limpo) exigir(parte.nome == campos[i].nome);
        for (const char c : parte.nome) exigir(!quebra_parametro(static_cast<unsigned char>(c)));
    }

    const teste::ParteMultipart& arquivo = lido->back();
    exigir(arquivo.nome == "arquivo");
    exigir(arquivo.conteudo == bytes);
    exigir(arquivo.arquivo.has_value());
    const std::string& nome = *arquivo.arquivo;
    bool inteiro = true;
    for (std::size_t i = 0; i < nome_arquivo.size(); ++i) inteiro = inteiro && !fora_do_nome(nome_arquivo, i);
    if (inteiro) exigir(nome == nome_arquivo);
    for (std::size_t i = 0; i < nome.size(); ++i) exigir(!fora_do_nome(nome, i));
    const auto tipo = detectar_tipo_arquivo(bytes);
    exigir(arquivo.tipo == (tipo ? tipo->mime : std::string_view("application/octet-stream")));
    return 0;
}
