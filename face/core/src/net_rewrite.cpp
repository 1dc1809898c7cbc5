/*
 * Converts a Caffe-style definition and its trained weights into what OpenCV's Caffe reader
 * accepts. The definition pass keeps only the layers that pass the test-phase filter and checks
 * that their names are unique. It renames PadChannel, Interp and HeadPose to the custom types,
 * moves the PadChannel and Interp parameters into parameter blobs, and records which layer output
 * writes each blob. The weights pass takes, per kept layer, the trained blobs or else the blobs
 * written in the definition. It normalises them to float data with a shape and appends the
 * parameter blobs last.
 */
#include "net_rewrite.h"

#include "layers/custom_layers.h"
#include "qjcaffe.pb.h"
#include "qjcore/proto_io.h"

#include <algorithm>
#include <set>

namespace quillet::net {

namespace {

// A rule passes only if every field it sets matches: the phase is equal, the level lies within min
// and max, every stage is present in the state, and no not_stage is present. A rule that sets
// nothing passes any state.
bool StateMeetsRule(const qjcaffe::NetState& state, const qjcaffe::NetStateRule& rule)
{
    if (rule.has_phase() && rule.phase() != state.phase())
        return false;
    if (rule.has_min_level() && state.level() < rule.min_level())
        return false;
    if (rule.has_max_level() && state.level() > rule.max_level())
        return false;
    const auto hasStage = [&state](const std::string& stage) {
        return std::find(state.stage().begin(), state.stage().end(), stage) != state.stage().end();
    };
    for (const std::string& stage : rule.stage())
        if (!hasStage(stage))
            return false;
    for (const std::string& stage : rule.not_stage())
        if (hasStage(stage))
            return false;
    return true;
}

// Caffe's phase filter: include rules keep a layer that meets one of them, exclude rules drop
// a layer that meets one of them.
bool LayerIncluded(const qjcaffe::NetState& state, const qjcaffe::LayerParameter& layer)
{
    // Without include rules a layer starts out kept; with them it starts out dropped and needs one
    // matching rule. Exclude rules are applied first, so a matching include rule would win, but
    // RewriteForOpenCv rejects layers that carry both kinds.
    bool included = layer.include_size() == 0;
    for (const qjcaffe::NetStateRule& rule : layer.exclude())
        if (StateMeetsRule(state, rule))
            included = false;
    for (const qjcaffe::NetStateRule& rule : layer.include())
        if (StateMeetsRule(state, rule))
            included = true;
    return included;
}

// Appends a layer carrying only a name and one blob, in the same form as the trained-weight
// entries built later.
void AddParameterBlob(qjcaffe::NetParameter* weights, const std::string& layerName,
                      const cv::Mat& blob)
{
    qjcaffe::LayerParameter* layer = weights->add_layer();
    layer->set_name(layerName);
    MatToBlob(blob, layer->add_blobs());
}

// Plain float data with an explicit shape, the form OpenCV reads most surely.
bool NormaliseBlob(qjcaffe::BlobProto* blob, std::string* error)
{
    // BlobToMat checks the shape against the value count first, so a malformed blob fails even
    // when it is already in normal form.
    cv::Mat mat;
    if (!BlobToMat(*blob, &mat, error))
        return false;
    // Already in the target form: float values plus an explicit shape.
    if (blob->data_size() > 0 && blob->has_shape())
        return true;
    std::vector<std::int64_t> dims;
    if (blob->has_shape())
        dims.assign(blob->shape().dim().begin(), blob->shape().dim().end());
    else
        dims = {blob->num(), blob->channels(), blob->height(), blob->width()};
    qjcaffe::BlobProto normal;
    for (const std::int64_t dim : dims)
        normal.mutable_shape()->add_dim(dim);
    // An empty Mat means zero values, so only the shape is written. The values come from
    // BlobToMat, which has already turned double data into float.
    const float* values = mat.empty() ? nullptr : mat.ptr<float>();
    for (std::size_t i = 0; values != nullptr && i < mat.total(); ++i)
        normal.add_data(values[i]);
    *blob = std::move(normal);
    return true;
}

} // namespace

bool RewriteForOpenCv(const qjcaffe::NetParameter& definition, const qjcaffe::NetParameter& weights,
                      RewrittenNet* out, std::string* error)
{
    if (definition.layers_size() > 0) {
        *error = "the definition uses the older layer form; convert it to the current form";
        return false;
    }
    // Keeps the definition's level and stages but forces the test phase, so layers meant only for
    // training are dropped.
    qjcaffe::NetState state = definition.state();
    state.set_phase(qjcaffe::TEST);

    // Copies top-level settings such as the inputs; layers are added back one by one below, and
    // the state is not carried over.
    qjcaffe::NetParameter net = definition;
    net.clear_layer();
    net.clear_state();
    qjcaffe::NetParameter params; // parameter blobs of our own layers
    std::set<std::string> names;
    std::map<std::string, const qjcaffe::LayerParameter*> definitionBlobs;

    for (const std::string& input : definition.input())
        out->blobs[input] = BlobSource{input, 0, true};

    for (const qjcaffe::LayerParameter& source : definition.layer()) {
        if (source.include_size() > 0 && source.exclude_size() > 0) {
            *error = "layer '" + source.name() + "' has both include and exclude rules";
            return false;
        }
        if (!LayerIncluded(state, source))
            continue;
        // Uniqueness is checked after filtering, so layers that share a name but belong to
        // different phases are allowed.
        if (source.name().empty() || !names.insert(source.name()).second) {
            *error = "layer names must be present and unique ('" + source.name() + "')";
            return false;
        }
        qjcaffe::LayerParameter* layer = net.add_layer();
        *layer = source;
        layer->clear_include();
        layer->clear_exclude();
        layer->clear_phase();
        // Blobs are kept out of the text definition and go into the weights binary instead.
        layer->clear_blobs();
        // These pointers refer into definition and are used only before this function returns.
        if (source.blobs_size() > 0)
            definitionBlobs[source.name()] = &source;

        if (layer->type() == "PadChannel") {
            layer->set_type(kPadChannelType);
            AddParameterBlob(&params, layer->name(),
                             EncodePadChannels(source.pad_channel_param().num_channels_to_pad()));
            layer->clear_pad_channel_param();
        } else if (layer->type() == "Interp") {
            const qjcaffe::InterpParameter& ip = source.interp_param();
            InterpParams p;
            p.height = ip.height();
            p.width = ip.width();
            p.zoomFactor = ip.zoom_factor();
            p.shrinkFactor = ip.shrink_factor();
            p.padBeg = ip.pad_beg();
            p.padEnd = ip.pad_end();
            p.hasHeight = ip.has_height();
            p.hasWidth = ip.has_width();
            p.hasZoom = ip.has_zoom_factor();
            p.hasShrink = ip.has_shrink_factor();
            // Each Interp value must lie within ±65536; for example, a zoom_factor of 70000 fails
            // here before anything is encoded.
            for (const int v : {p.height, p.width, p.zoomFactor, p.shrinkFactor, p.padBeg, p.padEnd}) {
                if (v < -65536 || v > 65536) {
                    *error = "Interp layer '" + layer->name() + "' has a parameter out of range";
                    return false;
                }
            }
            layer->set_type(kInterpType);
            AddParameterBlob(&params, layer->name(), p.encode());
            layer->clear_interp_param();
        } else if (layer->type() == "HeadPose") {
            layer->set_type(kHeadPoseType); // its model face comes with the weights
        } else if (layer->has_pad_channel_param() || layer->has_interp_param()) {
            *error = "layer '" + layer->name() + "' carries parameters of another layer type";
            return false;
        }
        // A blob written by several layers, such as an in-place chain, ends up mapped to the last
        // writer. isInput is set only for layers of type Input.
        for (int i = 0; i < layer->top_size(); ++i)
            out->blobs[layer->top(i)] = BlobSource{layer->name(), i, layer->type() == "Input"};
    }
    // Drops fields unknown to the schema, so they do not appear in the printed text.
    net.DiscardUnknownFields();

    // Weights: names and blobs of the kept layers only. As in Caffe, a later layer of the same
    // name overrides an earlier one; our own layers take only their parameter blob.
    qjcaffe::NetParameter upgraded;
    const qjcaffe::NetParameter* trained = &weights;
    // A converted copy is made only when the weights use the older layer form; otherwise the
    // caller's message is read directly.
    if (weights.layers_size() > 0) {
        upgraded = weights;
        UpgradeNetAsNeeded("weights", &upgraded);
        trained = &upgraded;
    }
    std::map<std::string, const qjcaffe::LayerParameter*> sources;
    // Map assignment keeps the last layer of each name, and layers dropped from the definition
    // contribute no weights.
    for (const qjcaffe::LayerParameter& source : trained->layer())
        if (source.blobs_size() > 0 && names.count(source.name()) > 0)
            sources[source.name()] = &source;
    std::set<std::string> weighted;
    // Seeded with our own layers' names so their trained blobs are skipped; those layers take only
    // the parameter blob appended at the end.
    for (const qjcaffe::LayerParameter& layer : params.layer())
        weighted.insert(layer.name());
    qjcaffe::NetParameter binary;
    for (const auto& [name, source] : sources) {
        if (weighted.count(name) > 0)
            continue;
        qjcaffe::LayerParameter* layer = binary.add_layer();
        layer->set_name(name);
        *layer->mutable_blobs() = source->blobs();
        weighted.insert(name);
    }
    // Blobs held in the definition fill in only for layers that have no trained blobs.
    for (const auto& [name, source] : definitionBlobs) {
        if (weighted.count(name) > 0)
            continue;
        qjcaffe::LayerParameter* layer = binary.add_layer();
        layer->set_name(name);
        *layer->mutable_blobs() = source->blobs();
        weighted.insert(name);
    }
    // Parameter blobs are not normalised; MatToBlob has already written them with a shape and
    // float data.
    for (qjcaffe::LayerParameter& layer : *binary.mutable_layer()) {
        for (qjcaffe::BlobProto& blob : *layer.mutable_blobs()) {
            std::string blobError;
            if (!NormaliseBlob(&blob, &blobError)) {
                *error = "weights of layer '" + layer.name() + "': " + blobError;
                return false;
            }
        }
    }
    // Appended last. The binary therefore lists trained layers by name, then definition-blob
    // layers by name, then parameter layers in definition order.
    for (const qjcaffe::LayerParameter& layer : params.layer())
        *binary.add_layer() = layer;

    out->definitionText = ToText(net);
    // Deterministic serialisation gives the same bytes for the same inputs.
    out->weightsBinary = SerializeDeterministic(binary);
    return true;
}

} // namespace quillet::net
