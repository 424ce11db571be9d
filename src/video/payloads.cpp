/*
 * Builds the JSON body of a video task in the shape each model family expects.
 * `build_video_payload` sends the cang and yman families to builders that normalise the duration
 * and clean the addresses themselves; for the others it copies the prepared inputs and leaves out
 * or renames fields by family. `replace_payload_references` overwrites the reference list of a
 * finished body, so its choice of key must agree with the builders. `video_reference_label` gives
 * the text that names a numbered reference.
 */
#include "video/payloads.h"

#include <algorithm>

#include "base/text.h"
#include "video/models.h"

namespace velmar {

namespace {

/// The addresses trimmed, blank ones dropped, order and repeats kept.
std::vector<std::string> cleaned_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  for (const std::string& url : urls) {
    std::string trimmed = strip(url);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

// A negative `count` is raised to 0 before the cast; as an unsigned number it would be huge and
// let the whole list through.
Json first_urls(const std::vector<std::string>& urls, int count) {
  Json list = Json::array();
  const std::size_t n = std::min(urls.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < n; ++i) list.push_back(urls[i]);
  return list;
}

Json url_records(const std::vector<std::string>& urls, int count) {
  Json list = Json::array();
  for (const Json& url : first_urls(urls, count)) list.push_back(Json{{"url", url}});
  return list;
}

// `at` must not lie beyond the end, or the unsigned subtraction wraps. Only ASCII capitals are
// folded.
bool is_ascii_image_word(std::string_view text, std::size_t at) {
  static constexpr std::string_view kWord = "@image";
  if (text.size() - at < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

/// The length in bytes of the run of decimal digits (any script) at `at`.
std::size_t digit_run_bytes(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    // Steps by whole characters, because a digit outside ASCII takes several bytes: a full-width
    // "１２" is a run of 6 bytes, not 2.
    const std::string next = utf8_substr(text.substr(end), 0, 1);
    const std::u32string cp = utf8_decode(next);
    // The empty case must also stop the loop, since `end` would no longer advance.
    if (cp.empty() || !is_digit(cp[0])) break;
    end += next.size();
  }
  return end - at;
}

/// Every "@image<digits>" in any letter case written "@Image<digits>".
std::string sd7_image_labels(std::string_view prompt) {
  std::string out;
  std::size_t i = 0;
  while (i < prompt.size()) {
    if (prompt[i] == '@' && is_ascii_image_word(prompt, i)) {
      // 6 is the length of "@image". "@IMAGE12" becomes "@Image12" with its digits copied as
      // written, while "@IMAGE" without a digit is left alone.
      const std::size_t digits = digit_run_bytes(prompt, i + 6);
      if (digits > 0) {
        out += "@Image";
        out.append(prompt.substr(i + 6, digits));
        i += 6 + digits;
        continue;
      }
    }
    // Copying single bytes keeps other characters whole, as the byte of '@' never occurs inside a
    // multi-byte UTF-8 sequence.
    out += prompt[i++];
  }
  return out;
}

}  // namespace

// Whatever is not "9:16" counts as landscape and whatever is not 1080p as 720p, so an unexpected
// value still gives a size.
std::string yman_video_size(std::string_view aspect, std::string_view resolution) {
  const bool portrait = strip(aspect) == "9:16";
  const bool high = video_model_key(resolution) == "1080p";
  if (high) return portrait ? "1080x1920" : "1920x1080";
  return portrait ? "405x720" : "720x405";
}

VideoPayload build_yman_video_payload(std::string_view model, std::string_view prompt,
                                      const Json& duration, std::string_view resolution,
                                      std::string_view aspect,
                                      const std::vector<std::string>& reference_urls) {
  VideoPayload body = Json::object();
  body["model"] = yman_api_model(model);
  body["prompt"] = std::string(prompt);
  // Sent as a text here, such as "15", while the cang body carries a number.
  body["seconds"] = std::to_string(normalize_video_duration(model, duration));
  body["size"] = yman_video_size(aspect, resolution);
  const std::vector<std::string> urls = cleaned_urls(reference_urls);
  // Without a usable address neither `reference_images` nor `reference_mode` appears in the body.
  if (urls.empty()) return body;
  body["reference_images"] = url_records(urls, video_max_references(model, resolution));
  if (video_model_key(model) == "seedance2.5-9图") body["reference_mode"] = "asset";
  return body;
}

VideoPayload build_cang_seedance25_payload(std::string_view model, std::string_view prompt,
                                           const Json& duration, std::string_view aspect,
                                           const std::vector<std::string>& reference_urls) {
  VideoPayload body = Json::object();
  body["model"] = cang_seedance25_api_model(model);
  body["prompt"] = std::string(prompt);
  body["aspect_ratio"] = normalize_video_aspect(model, aspect);
  body["duration"] = normalize_video_duration(model, duration);
  // No model offers an empty label, so this picks the first option, which follows from the model
  // name: 480p or 720p.
  body["resolution"] = normalize_video_resolution(model, "");
  body["generate_audio"] = true;
  const std::vector<std::string> urls = cleaned_urls(reference_urls);
  // The same limit that `video_max_references` gives for this family; the two must change
  // together.
  if (!urls.empty()) body["reference_image_urls"] = first_urls(urls, 30);
  return body;
}

// Compares exactly, with the capital K that `video_resolution_options` offers; other labels pass
// unchanged.
std::string video_api_resolution(std::string_view resolution) {
  return resolution == "2K" ? "2k" : std::string(resolution);
}

VideoPayload build_video_payload(const VideoBodyInputs& in) {
  const std::string& model = in.model;
  if (is_cang_seedance25_model(model)) {
    return build_cang_seedance25_payload(model, in.prompt, in.duration, in.aspect_ratio,
                                         in.video_uris);
  }
  if (is_yman_video_model(model)) {
    return build_yman_video_payload(model, in.prompt, in.duration, in.resolution, in.aspect_ratio,
                                    in.video_uris);
  }
  const bool sd7 = is_sd7_video_model(model), sd8 = is_sd8_video_model(model);
  const bool keik = is_keik_video_model(model), omni = is_omni_v2v_model(model);
  const bool sd4 = is_sd4_video_model(model), sd5 = is_sd5_video_model(model);
  const bool grok = is_grok_video_model(model);
  VideoPayload body = Json::object();
  // Sent as given, neither trimmed nor lower-cased, although the family tests ignore both.
  body["model"] = model;
  body["prompt"] = sd7 ? sd7_image_labels(in.prompt) : in.prompt;
  body["aspect_ratio"] = in.aspect_ratio;
  if (!omni) body["duration"] = in.duration;
  // The sd7 names already contain the resolution, and the other three families are offered only
  // the fixed-format label.
  if (!sd7 && !sd8 && !keik && !omni) body["resolution"] = in.api_resolution;
  // The audio switch has two names: sd7, sd4 and sd5 take `generate_audio`, and models outside the
  // listed families take `audio`. Grok, sd8, keik and omni get neither.
  if (sd7 || sd4 || sd5) {
    body["generate_audio"] = true;
  } else if (!grok && !sd8 && !keik && !omni) {
    body["audio"] = true;
  }
  // The addresses are used as they come, without the trimming done by the cang and yman builders,
  // so a blank one would take up a place within the limit.
  if (!in.video_uris.empty()) {
    const char* key = keik ? "images" : grok ? "image_urls" : "reference_image_urls";
    body[key] = first_urls(in.video_uris, in.max_video_refs);
    if (sd5) body["reference_mode"] = "media";
  }
  return body;
}

// Sets the key even for an empty `urls`, leaving an empty list where the builders would leave the
// key out. The cang family takes the last branch, whose key matches its builder. Other fields,
// such as `reference_mode`, stay as they were.
void replace_payload_references(VideoPayload& payload, std::string_view model,
                                const std::vector<std::string>& urls, int max_refs) {
  if (is_yman_video_model(model)) {
    payload["reference_images"] = url_records(urls, max_refs);
  } else if (is_keik_video_model(model)) {
    payload["images"] = first_urls(urls, max_refs);
  } else if (is_grok_video_model(model)) {
    payload["image_urls"] = first_urls(urls, max_refs);
  } else {
    payload["reference_image_urls"] = first_urls(urls, max_refs);
  }
}

// For index 3 the result is "@Image3" for sd7, the spelling `sd7_image_labels` writes, "第3张参考图"
// for the four families below, and "@image3" for the rest. The index is written as given, with no
// shift or range check.
std::string video_reference_label(std::string_view model, int index) {
  const std::string n = std::to_string(index);
  if (is_sd7_video_model(model)) return "@Image" + n;
  if (is_grok_video_model(model) || is_keik_video_model(model) || is_omni_v2v_model(model) ||
      is_yman_video_model(model)) {
    return "第" + n + "张参考图";
  }
  return "@image" + n;
}

}  // namespace velmar
