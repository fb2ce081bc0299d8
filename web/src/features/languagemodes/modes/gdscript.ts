// GDScript, the scripting language of the Godot engine.
import { genericMode } from '../../../services/languages/generic-mode';

export default genericMode({
  name: 'gdscript',
  words: {
    keyword:
      'if elif else for while match when break continue pass return class class_name extends is in as self ' +
      'signal func static const enum var breakpoint preload await yield assert super and or not',
    atom: 'null PI TAU INF NAN',
    bool: 'true false',
    typeName:
      'bool int float String StringName NodePath Vector2 Vector2i Vector3 Vector3i Vector4 Rect2 Transform2D ' +
      'Transform3D Plane Quaternion AABB Basis Projection Color RID Object Callable Signal Dictionary Array ' +
      'PackedByteArray PackedInt32Array PackedFloat32Array PackedStringArray PackedVector2Array Node Node2D ' +
      'Node3D Control Resource RefCounted void Variant',
    'variableName.standard':
      'print printerr print_debug push_error push_warning len range load str int float abs clamp lerp min max ' +
      'randf randi randf_range randi_range is_instance_valid typeof get_node emit_signal connect',
  },
  defineAfter: 'func class class_name signal var const enum',
  rules: [
    { pattern: /@[A-Za-z_]\w*/, style: 'meta' },
    { pattern: /\$(?:"[^"\n]*"|[\w/]+)|(?<![\w)\]])%(?:"[^"\n]*"|\w+)/, style: 'vlVariable' },
    { pattern: /[&^]"(?:[^"\\\n]|\\.)*"/, style: 'string.special' },
    { pattern: /r"""[\s\S]*?"""|r'''[\s\S]*?'''|r"[^"\n]*"|r'[^'\n]*'/, style: 'string' },
  ],
  identifierStyle: (word) => (/^[A-Z][A-Z0-9_]+$/.test(word) ? 'variableName.constant' : null),
  lineComments: [{ marker: '##', style: 'docComment' }, '#'],
  strings: [
    { open: '"""', close: '"""', escape: '\\', multiline: true },
    { open: "'''", close: "'''", escape: '\\', multiline: true },
    { open: '"', close: '"', escape: '\\' },
    { open: "'", close: "'", escape: '\\' },
  ],
  call: 'variableName.function',
  commentTokens: { line: '#' },
});
