/*
 * Implements the text, byte and form helpers that the header declares, working on UTF-8 held in
 * string views. Most text functions walk their input with decodificar. Each step turns one
 * sequence into a code point and moves a byte index forward by at least one byte, so every loop
 * ends. The bytes that a step covered are then copied from the input, which keeps invalid bytes as
 * they came. The multipart reader uses parametro and the two ASCII helpers to read header
 * parameters, and it returns the same error text for every malformed body.
 */
#include "duplo_texto.hpp"

#include <ctime>

namespace korvane::teste {

namespace {

constexpr char32_t SUBSTITUTO = 0xFFFD;

// Decodes the character at `i` and advances past it; an invalid sequence yields U+FFFD and
// advances one byte.
char32_t decodificar(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t minimo = 0;
    // The lead byte sets the count of continuation bytes and the payload bits. For "é" (C3 A9), n
    // is 1 and cp starts at 0x03, so the loop gives (0x03<<6)|0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0) {
        n = 1, cp = b0 & 0x1F, minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, cp = b0 & 0x0F, minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, cp = b0 & 0x07, minimo = 0x10000;
    } else {
        ++i;
        return SUBSTITUTO;
    }
    // The n continuation bytes sit at i+1..i+n, so i+n must be below the size. A sequence cut off
    // at the end of the text decodes as U+FFFD one byte at a time.
    if (i + n >= s.size()) {
        ++i;
        return SUBSTITUTO;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return SUBSTITUTO;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // minimo rejects overlong forms: C0 80 gives 0, which is below 0x80. The other tests reject
    // values above U+10FFFF and UTF-16 surrogate halves.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return SUBSTITUTO;
    }
    i += n + 1;
    return cp;
}

bool eh_espaco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Base letters of U+00C0 to U+00FF; '\0' keeps the character unchanged.
constexpr char LATIN1[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', '\0', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', '\0', 'o', 'u', 'u', 'u', 'u', 'y', '\0', '\0',
    'a', 'a', 'a', 'a', 'a', 'a', '\0', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', '\0', 'o', 'u', 'u', 'u', 'u', 'y', '\0', 'y',
};

bool comeca_com(std::string_view s, std::string_view prefixo) { return s.substr(0, prefixo.size()) == prefixo; }

}  // namespace

std::size_t contar_caracteres(std::string_view texto) {
    std::size_t n = 0;
    // decodificar always advances i, so the count is one per code point plus one per byte of each
    // invalid sequence.
    for (std::size_t i = 0; i < texto.size();) {
        decodificar(texto, i);
        ++n;
    }
    return n;
}

std::string cortar(std::string_view texto, std::size_t maximo) {
    std::size_t i = 0;
    // i ends just after the last whole sequence taken, so the cut never splits one. A maximo of 0
    // gives an empty string.
    for (std::size_t n = 0; n < maximo && i < texto.size(); ++n) decodificar(texto, i);
    return std::string(texto.substr(0, i));
}

std::string aparar(std::string_view texto) {
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        // Decoding into a copy leaves inicio on the first non-blank character rather than past it.
        // For all-blank text, inicio reaches the size and fim equals it, so the result is empty.
        std::size_t j = inicio;
        if (!eh_espaco(decodificar(texto, j))) break;
        inicio = j;
    }
    std::size_t fim = inicio;
    for (std::size_t i = inicio; i < texto.size();) {
        const bool espaco = eh_espaco(decodificar(texto, i));
        // fim marks the byte just after the latest non-blank character, so trailing blanks are
        // left out.
        if (!espaco) fim = i;
    }
    return std::string(texto.substr(inicio, fim - inicio));
}

bool contem_espaco(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size();)
        if (eh_espaco(decodificar(texto, i))) return true;
    return false;
}

std::vector<std::string> palavras_de(std::string_view texto) {
    std::vector<std::string> palavras;
    std::string atual;
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t inicio = i;
        if (eh_espaco(decodificar(texto, i))) {
            // The clear after the move puts atual in a known empty state before it is reused.
            if (!atual.empty()) palavras.push_back(std::move(atual));
            atual.clear();
        } else {
            atual.append(texto.substr(inicio, i - inicio));
        }
    }
    if (!atual.empty()) palavras.push_back(std::move(atual));
    return palavras;
}

std::string dobrar(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t inicio = i;
        const char32_t c = decodificar(texto, i);
        if (c < 0x80) {
            saida.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        } else if (c >= 0xC0 && c <= 0xFF && LATIN1[c - 0xC0] != '\0') {
            saida.push_back(LATIN1[c - 0xC0]);
        } else {
            saida.append(texto.substr(inicio, i - inicio));
        }
    }
    return saida;
}

std::uint64_t contar_palavras(std::string_view texto) {
    std::uint64_t palavras = 0;
    bool dentro = false;
    bool tem_letra = false;
    for (std::size_t i = 0; i < texto.size();) {
        const char32_t c = decodificar(texto, i);
        if (eh_espaco(c)) {
            // A run counts only when it has ended and held a letter or digit. In "- [ ] x" only
            // "x" qualifies, so the result is 1.
            if (dentro && tem_letra) ++palavras;
            dentro = tem_letra = false;
            continue;
        }
        dentro = true;
        // The U+FFFD from an invalid byte is at or above 0x80, so it counts as a letter.
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            tem_letra = true;
    }
    if (dentro && tem_letra) ++palavras;
    return palavras;
}

std::string trecho_de(std::string_view conteudo) {
    constexpr std::size_t TAMANHO = 160;
    std::string junto;
    bool espaco_pendente = false;
    for (std::size_t i = 0; i < conteudo.size();) {
        const std::size_t inicio = i;
        const char32_t c = decodificar(conteudo, i);
        if (eh_espaco(c)) {
            // The flag is set only when junto already has text, which drops leading blanks.
            // Trailing blanks are never written, because the pending space is added only before a
            // non-blank character.
            espaco_pendente = !junto.empty();
            continue;
        }
        if (espaco_pendente) junto.push_back(' ');
        espaco_pendente = false;
        junto.append(conteudo.substr(inicio, i - inicio));
    }
    // Length is measured in characters, not bytes: a text of 161 characters becomes its first 160
    // plus "…".
    if (contar_caracteres(junto) <= TAMANHO) return junto;
    return cortar(junto, TAMANHO) + "…";
}

std::optional<std::string> detectar_tipo(std::string_view b) {
    if (b.size() >= 3 && comeca_com(b, "\xFF\xD8\xFF")) return "image/jpeg";
    if (b.size() >= 8 && comeca_com(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
    // The size test of 12 guarantees that bytes 8..11 exist for the WEBP comparison.
    if (b.size() >= 12 && comeca_com(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.size() >= 6 && (comeca_com(b, "GIF87a") || comeca_com(b, "GIF89a"))) return "image/gif";
    const auto inicio = b.substr(0, 1024);
    // The image signatures are tested first. The PDF mark is accepted anywhere within the first
    // 1024 bytes, not only at the start.
    if (inicio.find("%PDF-") != std::string_view::npos) return "application/pdf";
    return std::nullopt;
}

std::optional<std::uint64_t> ler_decimal(std::string_view texto) {
    if (texto.empty()) return std::nullopt;
    std::uint64_t valor = 0;
    for (const char c : texto) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digito = static_cast<std::uint64_t>(c - '0');
        // This keeps valor*10+digito within UINT64_MAX. "18446744073709551615" is accepted. For
        // "18446744073709551616", the last step has valor 1844674407370955161, which exceeds
        // (UINT64_MAX-6)/10 = 1844674407370955160, so it is rejected.
        if (valor > (UINT64_MAX - digito) / 10) return std::nullopt;
        valor = valor * 10 + digito;
    }
    return valor;
}

std::size_t profundidade_json(std::string_view texto) {
    std::size_t atual = 0;
    std::size_t maxima = 0;
    bool em_texto = false;
    bool escape = false;
    for (const char c : texto) {
        // Characters inside strings are skipped, and escape makes \" stay inside the string. For
        // [{"a":"]"}] the depth is 2.
        if (em_texto) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                em_texto = false;
            continue;
        }
        if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{') {
            if (++atual > maxima) maxima = atual;
        } else if ((c == ']' || c == '}') && atual > 0) {
            --atual;
        }
    }
    return maxima;
}

std::string agora_texto() {
    const std::time_t agora = std::time(nullptr);
    std::tm utc{};
    // gmtime_r is the POSIX reentrant call and fills utc in UTC. strftime returns 0 if the text
    // does not fit; a four-digit year gives 20 characters, well within 32.
    gmtime_r(&agora, &utc);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buf, n);
}

namespace {

std::string_view aparar_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Reads `nome=valor` parameters after the first ";" of a header value; quoted values lose
// their quotes.
std::optional<std::string> parametro(std::string_view valor, std::string_view nome) {
    // Only the header's parameter name is lowered, so callers must pass nome in lower case.
    std::size_t pos = valor.find(';');
    while (pos != std::string_view::npos) {
        valor.remove_prefix(pos + 1);
        // A quoted value may hold ";": find the end of this parameter honouring quotes.
        std::size_t fim = 0;
        bool aspas = false;
        for (; fim < valor.size(); ++fim) {
            // Toggling on each quote keeps a ";" inside a quoted value from ending the parameter.
            // In form-data; name="a;b" the name read is a;b.
            if (valor[fim] == '"') aspas = !aspas;
            if (valor[fim] == ';' && !aspas) break;
        }
        const auto item = aparar_ascii(valor.substr(0, fim));
        const auto igual = item.find('=');
        if (igual != std::string_view::npos && minusculas(aparar_ascii(item.substr(0, igual))) == nome) {
            auto v = aparar_ascii(item.substr(igual + 1));
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
        // fim indexes the ";" that ended this parameter, so the next remove_prefix skips it. When
        // no ";" follows, the loop stops.
        pos = fim < valor.size() ? fim : std::string_view::npos;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<ParteMultipart>, std::string> ler_multipart(std::string_view tipo_conteudo,
                                                                      std::string_view corpo) {
    const auto erro = std::unexpected(std::string("Corpo multipart inválido."));
    const auto fronteira = parametro(tipo_conteudo, "boundary");
    // The boundary must be between 1 and 200 bytes long.
    if (!fronteira || fronteira->empty() || fronteira->size() > 200) return erro;
    const std::string delimitador = "--" + *fronteira;
    // Each part's content ends at the CRLF that precedes the next delimiter, so searching for
    // separador leaves that CRLF out of the content.
    const std::string separador = "\r\n" + delimitador;

    // No preamble is accepted: the body must begin with the delimiter itself.
    if (!comeca_com(corpo, delimitador)) return erro;
    std::size_t pos = delimitador.size();
    std::vector<ParteMultipart> partes;
    while (true) {
        // After each delimiter, "--" closes the body and returns the parts read so far, possibly
        // none, ignoring anything after it. Otherwise a CRLF must open the next part's headers.
        if (corpo.substr(pos, 2) == "--") return partes;
        if (corpo.substr(pos, 2) != "\r\n") return erro;
        pos += 2;
        const std::size_t fim_cabecalhos = corpo.find("\r\n\r\n", pos);
        if (fim_cabecalhos == std::string_view::npos) return erro;
        ParteMultipart parte;
        bool tem_disposicao = false;
        std::string_view cabecalhos = corpo.substr(pos, fim_cabecalhos - pos);
        while (!cabecalhos.empty()) {
            const std::size_t quebra = cabecalhos.find("\r\n");
            const auto linha = cabecalhos.substr(0, quebra);
            cabecalhos = quebra == std::string_view::npos ? std::string_view{} : cabecalhos.substr(quebra + 2);
            const std::size_t dois_pontos = linha.find(':');
            // A header line without a colon rejects the whole body.
            if (dois_pontos == std::string_view::npos) return erro;
            const auto nome = minusculas(aparar_ascii(linha.substr(0, dois_pontos)));
            const auto valor = aparar_ascii(linha.substr(dois_pontos + 1));
            if (nome == "content-disposition") {
                // Only a form-data disposition with a name parameter is accepted. A repeated
                // disposition header overwrites the earlier one.
                if (minusculas(valor.substr(0, valor.find(';'))) != "form-data") return erro;
                const auto campo = parametro(valor, "name");
                if (!campo) return erro;
                parte.nome = *campo;
                parte.arquivo = parametro(valor, "filename");
                tem_disposicao = true;
            } else if (nome == "content-type") {
                parte.tipo = std::string(valor);
            }
        }
        // A part with no Content-Disposition rejects the whole body.
        if (!tem_disposicao) return erro;
        pos = fim_cabecalhos + 4;
        const std::size_t proximo = corpo.find(separador, pos);
        if (proximo == std::string_view::npos) return erro;
        parte.conteudo = std::string(corpo.substr(pos, proximo - pos));
        partes.push_back(std::move(parte));
        // pos lands just past the boundary text, where the next pass reads either "--" or a CRLF.
        pos = proximo + separador.size();
    }
}

}  // namespace korvane::teste
