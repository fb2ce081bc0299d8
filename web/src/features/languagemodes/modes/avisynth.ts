// AviSynth scripts.
import { genericMode } from '../../../services/languages/generic-mode';
import { previousChar, ruleWhen } from './helpers';

export default genericMode({
  name: 'avisynth',
  ignoreCase: true,
  words: {
    keyword: 'function global return try catch if else while for true false import',
    typeName: 'clip int float string bool val var',
    'variableName.special': 'last',
    'variableName.standard':
      'AviSource DirectShowSource ImageSource BlankClip ColorBars Version AssumeFPS ChangeFPS ConvertFPS ' +
      'ConvertToRGB ConvertToRGB24 ConvertToRGB32 ConvertToYUY2 ConvertToYV12 ConvertToY8 Crop AddBorders ' +
      'BilinearResize BicubicResize LanczosResize Lanczos4Resize Spline36Resize PointResize FlipHorizontal ' +
      'FlipVertical TurnLeft TurnRight Trim AlignedSplice UnalignedSplice Dissolve FadeIn FadeOut Loop Reverse ' +
      'SelectEven SelectOdd SelectEvery Interleave Overlay Layer Subtitle Info Tweak Levels Blur Sharpen ' +
      'AudioDub Amplify Normalize EnsureVBRMP3Sync ResampleAudio KillAudio Eval ScriptClip FrameEvaluate ' +
      'ConditionalFilter StackHorizontal StackVertical ShowFrameNumber LoadPlugin Import Select Default Assert',
  },
  defineAfter: 'function',
  rules: [
    { pattern: /\$(?:[0-9a-f]{8}|[0-9a-f]{6})\b/i, style: 'number' },
    ruleWhen((stream) => previousChar(stream) === '.', /[A-Za-z_]\w*/, 'propertyName'),
  ],
  lineComments: ['#'],
  blockComments: [
    { open: '/*', close: '*/' },
    { open: '[*', close: '*]', nested: true },
  ],
  strings: [
    { open: '"""', close: '"""', multiline: true },
    { open: '"', close: '"' },
  ],
  call: 'variableName.function',
  commentTokens: { line: '#', block: { open: '/*', close: '*/' } },
});
