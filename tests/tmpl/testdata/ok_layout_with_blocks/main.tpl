{{define "title"}}{{.User.Name}}'s page{{end}}
{{- define "body"}}
  <ul>
  {{- range $i, $tag := .User.Tags}}
    <li class="t{{$i}}"><a href="/tags/{{$tag}}?from={{$.Website}}">{{$tag}}</a></li>
  {{- end}}
  </ul>
{{end -}}
{{template "layout" .}}
