// The name and number tables of the sketch's OpenGL commands.
#include "sketch/names.h"

#include <cstring>

namespace qib::sketch {

// Compares text, exactly and with case, and takes the first matching row. A null symbol is treated
// like an unknown one, so the caller always gets a value.
GLenum Family::by_sym(t_symbol *s) const
{
    if (s)
        for (int i = 0; i < nnames; ++i)
            if (std::strcmp(names[i].name, s->s_name) == 0)
                return names[i].value;
    return other_name;
}

// Searches for an equal number and does not index, so tables may leave gaps; a gap gives
// other_number.
GLenum Family::by_int(long n) const
{
    for (int i = 0; i < nnumbers; ++i)
        if (numbers[i].number == n)
            return numbers[i].value;
    return other_number;
}

GLenum Family::by_atom(const t_atom *a) const
{
    if (!a)
        return null_atom;
    if (a->a_type == A_SYM)
        return by_sym(a->a_w.w_sym);
    return by_int(atom_getlong(a));
}

// For families without numbers. It always goes through the name table, so a missing atom yields
// other_name here, not the null_atom that by_atom would return.
GLenum by_name(const Family &f, const t_atom *a) { return f.by_sym(a ? atom_getsym(a) : gensym("")); }

namespace {

// Takes the array by reference so that the compiler supplies its length; a bare pointer does not
// compile, which keeps table and count in step.
template <int N> constexpr int count(const NameRow (&)[N]) { return N; }
template <int N> constexpr int count(const NumberRow (&)[N]) { return N; }

const NameRow kBlendNames[] = {{"zero", GL_ZERO},
                               {"one", GL_ONE},
                               {"dst_color", GL_DST_COLOR},
                               {"src_color", GL_SRC_COLOR},
                               {"one_minus_dst_color", GL_ONE_MINUS_DST_COLOR},
                               {"one_minus_src_color", GL_ONE_MINUS_SRC_COLOR},
                               {"src_alpha", GL_SRC_ALPHA},
                               {"one_minus_src_alpha", GL_ONE_MINUS_SRC_ALPHA},
                               {"dst_alpha", GL_DST_ALPHA},
                               {"one_minus_dst_alpha", GL_ONE_MINUS_DST_ALPHA},
                               {"src_alpha_saturate", GL_SRC_ALPHA_SATURATE}};
// Numbers follow the order of kBlendNames, so an index means the same in both. glblendfunc relies
// on rows 6 and 7 for its defaults.
const NumberRow kBlendNumbers[] = {{0, GL_ZERO},
                                   {1, GL_ONE},
                                   {2, GL_DST_COLOR},
                                   {3, GL_SRC_COLOR},
                                   {4, GL_ONE_MINUS_DST_COLOR},
                                   {5, GL_ONE_MINUS_SRC_COLOR},
                                   {6, GL_SRC_ALPHA},
                                   {7, GL_ONE_MINUS_SRC_ALPHA},
                                   {8, GL_DST_ALPHA},
                                   {9, GL_ONE_MINUS_DST_ALPHA},
                                   {10, GL_SRC_ALPHA_SATURATE}};

const NameRow kClipNames[] = {{"clip_plane0", GL_CLIP_PLANE0}, {"clip_plane1", GL_CLIP_PLANE1},
                              {"clip_plane2", GL_CLIP_PLANE2}, {"clip_plane3", GL_CLIP_PLANE3},
                              {"clip_plane4", GL_CLIP_PLANE4}, {"clip_plane5", GL_CLIP_PLANE5}};
// Plane numbers start at 0, as in the names: 3 and "clip_plane3" select the same plane.
const NumberRow kClipNumbers[] = {{0, GL_CLIP_PLANE0}, {1, GL_CLIP_PLANE1}, {2, GL_CLIP_PLANE2},
                                  {3, GL_CLIP_PLANE3}, {4, GL_CLIP_PLANE4}, {5, GL_CLIP_PLANE5}};

const NameRow kLightNames[] = {{"light0", GL_LIGHT0}, {"light1", GL_LIGHT1}, {"light2", GL_LIGHT2},
                               {"light3", GL_LIGHT3}, {"light4", GL_LIGHT4}, {"light5", GL_LIGHT5},
                               {"light6", GL_LIGHT6}, {"light7", GL_LIGHT7}};
// Covers the eight lights that GL guarantees; 8 or more falls back to light 0.
const NumberRow kLightNumbers[] = {{0, GL_LIGHT0}, {1, GL_LIGHT1}, {2, GL_LIGHT2}, {3, GL_LIGHT3},
                                   {4, GL_LIGHT4}, {5, GL_LIGHT5}, {6, GL_LIGHT6}, {7, GL_LIGHT7}};

const NameRow kCullNames[] = {{"front", GL_FRONT}, {"back", GL_BACK}, {"front_and_back", GL_FRONT_AND_BACK}};
// Numbers 0 and 1 have no row and fall back to GL_BACK, so only the other two faces are listed.
const NumberRow kCullNumbers[] = {{2, GL_FRONT}, {3, GL_FRONT_AND_BACK}};
// "front_and_back" needs no row because it is the fallback for this family.
const NameRow kFaceNames[] = {{"front", GL_FRONT}, {"back", GL_BACK}};
// Numbers 1 to 3 mean the same as for culling, but 0 differs: here it falls back to both faces,
// there to the back.
const NumberRow kFaceNumbers[] = {{1, GL_BACK}, {2, GL_FRONT}};
const NameRow kMatrixNames[] = {
    {"modelview", GL_MODELVIEW}, {"projection", GL_PROJECTION}, {"texture", GL_TEXTURE}};
// 0 is left to the fallback and so selects the modelview matrix.
const NumberRow kMatrixNumbers[] = {{1, GL_PROJECTION}, {2, GL_TEXTURE}};
const NameRow kPolyNames[] = {{"fill", GL_FILL}, {"line", GL_LINE}, {"point", GL_POINT}};
// 0 is left to the fallback, GL_FILL.
const NumberRow kPolyNumbers[] = {{1, GL_LINE}, {2, GL_POINT}};
// "flat" has no row and reaches GL_FLAT through other_name, as any unknown name does.
const NameRow kShadeNames[] = {{"smooth", GL_SMOOTH}};
// The reverse of the names: 0 is the listed case and other numbers mean smooth.
const NumberRow kShadeNumbers[] = {{0, GL_FLAT}};
const NameRow kCoordNames[] = {{"s", GL_S}, {"t", GL_T}, {"r", GL_R}, {"q", GL_Q}};
// Row 0 must be listed, because this family's fallback for numbers is 0 and not GL_S.
const NumberRow kCoordNumbers[] = {{0, GL_S}, {1, GL_T}, {2, GL_R}, {3, GL_Q}};
const NameRow kGenParamNames[] = {{"texture_gen_mode", GL_TEXTURE_GEN_MODE},
                                  {"object_plane", GL_OBJECT_PLANE},
                                  {"eye_plane", GL_EYE_PLANE}};
// Number 0 falls back to GL_TEXTURE_GEN_MODE; 1 and 2 select the planes, which gltexgen reads as
// four coefficients.
const NumberRow kGenParamNumbers[] = {{1, GL_OBJECT_PLANE}, {2, GL_EYE_PLANE}};
const NameRow kGenModeNames[] = {
    {"object_linear", GL_OBJECT_LINEAR}, {"sphere_map", GL_SPHERE_MAP}, {"eye_linear", GL_EYE_LINEAR}};
// Numbers 0 and 1 both fall back to object linear.
const NumberRow kGenModeNumbers[] = {{2, GL_SPHERE_MAP}, {3, GL_EYE_LINEAR}};

// These names serve both glenable and gldisable. "texture" stands for two-dimensional texturing
// only. A capability missing here gives 0 and is silently skipped by able, so a new one needs just
// a row.
const NameRow kEnableNames[] = {{"fog", GL_FOG},
                                {"lighting", GL_LIGHTING},
                                {"texture", GL_TEXTURE_2D},
                                {"line_stipple", GL_LINE_STIPPLE},
                                {"polygon_stipple", GL_POLYGON_STIPPLE},
                                {"cull_face", GL_CULL_FACE},
                                {"alpha_test", GL_ALPHA_TEST},
                                {"blend", GL_BLEND},
                                {"index_logic_op", GL_INDEX_LOGIC_OP},
                                {"color_logic_op", GL_COLOR_LOGIC_OP},
                                {"dither", GL_DITHER},
                                {"stencil_test", GL_STENCIL_TEST},
                                {"depth_test", GL_DEPTH_TEST},
                                {"clip_plane0", GL_CLIP_PLANE0},
                                {"clip_plane1", GL_CLIP_PLANE1},
                                {"clip_plane2", GL_CLIP_PLANE2},
                                {"clip_plane3", GL_CLIP_PLANE3},
                                {"clip_plane4", GL_CLIP_PLANE4},
                                {"clip_plane5", GL_CLIP_PLANE5},
                                {"light0", GL_LIGHT0},
                                {"light1", GL_LIGHT1},
                                {"light2", GL_LIGHT2},
                                {"light3", GL_LIGHT3},
                                {"light4", GL_LIGHT4},
                                {"light5", GL_LIGHT5},
                                {"light6", GL_LIGHT6},
                                {"light7", GL_LIGHT7},
                                {"texture_gen_s", GL_TEXTURE_GEN_S},
                                {"texture_gen_t", GL_TEXTURE_GEN_T},
                                {"texture_gen_r", GL_TEXTURE_GEN_R},
                                {"texture_gen_q", GL_TEXTURE_GEN_Q},
                                {"point_smooth", GL_POINT_SMOOTH},
                                {"line_smooth", GL_LINE_SMOOTH},
                                {"polygon_smooth", GL_POLYGON_SMOOTH},
                                {"scissor_test", GL_SCISSOR_TEST},
                                {"color_material", GL_COLOR_MATERIAL},
                                {"normalize", GL_NORMALIZE},
                                {"auto_normal", GL_AUTO_NORMAL},
                                {"polygon_offset_point", GL_POLYGON_OFFSET_POINT},
                                {"polygon_offset_line", GL_POLYGON_OFFSET_LINE},
                                {"polygon_offset_fill", GL_POLYGON_OFFSET_FILL}};
// Names for glmaterial and glcolormaterial. The combined ambient and diffuse entry is also the
// fallback.
const NameRow kMatParamNames[] = {
    {"ambient", GL_AMBIENT},   {"diffuse", GL_DIFFUSE},     {"specular", GL_SPECULAR},
    {"emission", GL_EMISSION}, {"shininess", GL_SHININESS}, {"ambient_and_diffuse", GL_AMBIENT_AND_DIFFUSE}};
// The first four take vectors of four values and spot_direction takes three; the remaining ones
// are single numbers, for which GL reads just the first value.
const NameRow kLightParamNames[] = {{"ambient", GL_AMBIENT},
                                    {"diffuse", GL_DIFFUSE},
                                    {"specular", GL_SPECULAR},
                                    {"position", GL_POSITION},
                                    {"spot_direction", GL_SPOT_DIRECTION},
                                    {"spot_exponent", GL_SPOT_EXPONENT},
                                    {"spot_cutoff", GL_SPOT_CUTOFF},
                                    {"constant_attenuation", GL_CONSTANT_ATTENUATION},
                                    {"linear_attenuation", GL_LINEAR_ATTENUATION},
                                    {"quadratic_attenuation", GL_QUADRATIC_ATTENUATION}};
const NameRow kLightModelNames[] = {{"ambient", GL_LIGHT_MODEL_AMBIENT},
                                    {"local_viewer", GL_LIGHT_MODEL_LOCAL_VIEWER},
                                    {"two_side", GL_LIGHT_MODEL_TWO_SIDE}};
const NameRow kFogNames[] = {{"linear", GL_LINEAR}, {"exp", GL_EXP}, {"exp2", GL_EXP2}};
const NameRow kHintTargetNames[] = {{"perspective_correction", GL_PERSPECTIVE_CORRECTION_HINT},
                                    {"point_smooth", GL_POINT_SMOOTH_HINT},
                                    {"line_smooth", GL_LINE_SMOOTH_HINT},
                                    {"polygon_smooth", GL_POLYGON_SMOOTH_HINT},
                                    {"fog", GL_FOG_HINT}};
// "fastest" has no row: it reaches GL_FASTEST through the fallback, together with any unknown
// name.
const NameRow kHintModeNames[] = {{"dont_care", GL_DONT_CARE}, {"nicest", GL_NICEST}};
const NameRow kLogicNames[] = {{"clear", GL_CLEAR},
                               {"and", GL_AND},
                               {"and_inverse", GL_AND_REVERSE},
                               {"copy", GL_COPY},
                               {"noop", GL_NOOP},
                               {"xor", GL_XOR},
                               {"or", GL_OR},
                               {"nor", GL_NOR},
                               {"equiv", GL_EQUIV},
                               {"invert", GL_INVERT},
                               {"or_reverse", GL_OR_REVERSE},
                               {"copy_inverted", GL_COPY_INVERTED},
                               {"or_inverted", GL_OR_INVERTED},
                               {"nand", GL_NAND},
                               {"set", GL_SET}};
// "color" is the only name needed, since the fallback is the environment mode.
const NameRow kTexEnvNames[] = {{"color", GL_TEXTURE_ENV_COLOR}};
const NameRow kTexEnvModeNames[] = {
    {"modulate", GL_MODULATE}, {"decal", GL_DECAL}, {"blend", GL_BLEND}, {"replace", GL_REPLACE}};
// border_color is the entry that gltexparameter handles apart, because its value is a colour and
// not a name.
const NameRow kTexPNames[] = {{"mag_filter", GL_TEXTURE_MAG_FILTER},
                              {"min_filter", GL_TEXTURE_MIN_FILTER},
                              {"wrap_s", GL_TEXTURE_WRAP_S},
                              {"wrap_t", GL_TEXTURE_WRAP_T},
                              {"border_color", GL_TEXTURE_BORDER_COLOR}};
// Filter and wrap values share one table, so nothing here stops a wrap value from being paired
// with a filter; GL checks the pair.
const NameRow kTexParamNames[] = {
    {"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"clamp", GL_CLAMP}, {"repeat", GL_REPEAT}};
// Several names share a value: tri_strip, triangle_strip and tri_grid all give GL_TRIANGLE_STRIP.
// Since GL_POINTS is 0, a result of 0 is a real primitive here and cannot serve as a sign for an
// unknown name.
const NameRow kPrimNames[] = {{"points", GL_POINTS},
                              {"lines", GL_LINES},
                              {"line_strip", GL_LINE_STRIP},
                              {"line_loop", GL_LINE_LOOP},
                              {"triangles", GL_TRIANGLES},
                              {"tri_strip", GL_TRIANGLE_STRIP},
                              {"triangle_strip", GL_TRIANGLE_STRIP},
                              {"tri_grid", GL_TRIANGLE_STRIP},
                              {"tri_fan", GL_TRIANGLE_FAN},
                              {"triangle_fan", GL_TRIANGLE_FAN},
                              {"quads", GL_QUADS},
                              {"quad_strip", GL_QUAD_STRIP},
                              {"quad_grid", GL_QUAD_STRIP},
                              {"polygon", GL_POLYGON}};
// Like kPrimNames but without triangle_strip and triangle_fan; in this family those two spellings
// fall back to GL_QUAD_STRIP, so use tri_strip and tri_fan.
const NameRow kShapePrimNames[] = {
    {"points", GL_POINTS},           {"lines", GL_LINES},          {"line_strip", GL_LINE_STRIP},
    {"line_loop", GL_LINE_LOOP},     {"triangles", GL_TRIANGLES},  {"tri_strip", GL_TRIANGLE_STRIP},
    {"tri_grid", GL_TRIANGLE_STRIP}, {"tri_fan", GL_TRIANGLE_FAN}, {"quads", GL_QUADS},
    {"quad_strip", GL_QUAD_STRIP},   {"quad_grid", GL_QUAD_STRIP}, {"polygon", GL_POLYGON}};

// Expands to two initialisers, the table and its row count, so each use fills two neighbouring
// fields of Family.
#define QIB_NAMES(t) t, count(t)
#define QIB_NUMBERS(t) t, count(t)
// Stands for an empty number table; by_int then finds no row and returns other_number.
#define QIB_NONE nullptr, 0

} // namespace

// The order in each initialiser is names, fallback for names, numbers, fallback for numbers, and
// the value for a missing atom. The last three enums are easy to swap unnoticed because they have
// the same type.
const Family blend{QIB_NAMES(kBlendNames), GL_ZERO, QIB_NUMBERS(kBlendNumbers), GL_ZERO, GL_ZERO};
const Family clipplane{QIB_NAMES(kClipNames), GL_CLIP_PLANE0, QIB_NUMBERS(kClipNumbers), GL_CLIP_PLANE0,
                       GL_CLIP_PLANE0};
// Every fallback is GL_BACK, which is also GL's initial cull face.
const Family cullface{QIB_NAMES(kCullNames), GL_BACK, QIB_NUMBERS(kCullNumbers), GL_BACK, GL_BACK};
// Every fallback means both faces, so a mistyped face applies the material to both sides.
const Family materialface{QIB_NAMES(kFaceNames), GL_FRONT_AND_BACK, QIB_NUMBERS(kFaceNumbers),
                          GL_FRONT_AND_BACK, GL_FRONT_AND_BACK};
const Family light{QIB_NAMES(kLightNames), GL_LIGHT0, QIB_NUMBERS(kLightNumbers), GL_LIGHT0, GL_LIGHT0};
const Family matrixmode{QIB_NAMES(kMatrixNames), GL_MODELVIEW, QIB_NUMBERS(kMatrixNumbers), GL_MODELVIEW,
                        GL_MODELVIEW};
const Family polygonmode{QIB_NAMES(kPolyNames), GL_FILL, QIB_NUMBERS(kPolyNumbers), GL_FILL, GL_FILL};
// The fallbacks differ on purpose of the tables: an unknown name or a missing atom is flat, but an
// unknown number such as 1 is smooth.
const Family shademodel{QIB_NAMES(kShadeNames), GL_FLAT, QIB_NUMBERS(kShadeNumbers), GL_SMOOTH, GL_FLAT};
// An unknown name or missing atom means GL_S, but a number outside 0 to 3 gives 0, which GL
// rejects as a coordinate.
const Family texgencoord{QIB_NAMES(kCoordNames), GL_S, QIB_NUMBERS(kCoordNumbers), 0, GL_S};
const Family texgenpname{QIB_NAMES(kGenParamNames), GL_TEXTURE_GEN_MODE, QIB_NUMBERS(kGenParamNumbers),
                         GL_TEXTURE_GEN_MODE, GL_TEXTURE_GEN_MODE};
const Family texgenmode{QIB_NAMES(kGenModeNames), GL_OBJECT_LINEAR, QIB_NUMBERS(kGenModeNumbers),
                        GL_OBJECT_LINEAR, GL_OBJECT_LINEAR};
// The 0 for unknown names is what able tests before it calls GL, so it must not become a real
// capability.
const Family enable{QIB_NAMES(kEnableNames), 0, QIB_NONE, 0, 0};
// From here on the families have no numbers and are looked up through by_name, so the two zeros at
// the end are not used by it; only the fallback for names counts.
const Family materialparam{QIB_NAMES(kMatParamNames), GL_AMBIENT_AND_DIFFUSE, QIB_NONE, 0, 0};
const Family fog{QIB_NAMES(kFogNames), GL_LINEAR, QIB_NONE, 0, 0};
// No target is assumed for an unknown name: 0 goes to glHint, which reports an error and changes
// nothing.
const Family hinttarget{QIB_NAMES(kHintTargetNames), 0, QIB_NONE, 0, 0};
const Family hintmode{QIB_NAMES(kHintModeNames), GL_FASTEST, QIB_NONE, 0, 0};
const Family lightmodel{QIB_NAMES(kLightModelNames), GL_LIGHT_MODEL_AMBIENT, QIB_NONE, 0, 0};
const Family lightparam{QIB_NAMES(kLightParamNames), GL_AMBIENT, QIB_NONE, 0, 0};
// GL_COPY is GL's initial operation, so an unknown name acts like no logic operation at all.
const Family logicop{QIB_NAMES(kLogicNames), GL_COPY, QIB_NONE, 0, 0};
// gltexenv compares the result with GL_TEXTURE_ENV_MODE, so this fallback decides which of its
// branches runs.
const Family texenv{QIB_NAMES(kTexEnvNames), GL_TEXTURE_ENV_MODE, QIB_NONE, 0, 0};
const Family texenv_mode{QIB_NAMES(kTexEnvModeNames), GL_MODULATE, QIB_NONE, 0, 0};
// Both texture parameter families give 0 for unknown names; GL rejects it and the texture keeps
// its earlier setting.
const Family texparameter_pname{QIB_NAMES(kTexPNames), 0, QIB_NONE, 0, 0};
const Family texparameter_param{QIB_NAMES(kTexParamNames), 0, QIB_NONE, 0, 0};
// An unknown primitive becomes separate lines, so drawing continues and the mistake shows in the
// picture.
const Family primitive{QIB_NAMES(kPrimNames), GL_LINES, QIB_NONE, 0, 0};
const Family shape_primitive{QIB_NAMES(kShapePrimNames), GL_QUAD_STRIP, QIB_NONE, 0, 0};

} // namespace qib::sketch
